# veska_version.h in the build tree: the version of project() for --version, and where the
# installed programs find the starter data, as a path relative to their own directory.
file(RELATIVE_PATH VESKA_STARTER_DATA_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/veska")
configure_file(${CMAKE_CURRENT_LIST_DIR}/veska_version.h.in
               ${CMAKE_BINARY_DIR}/generated/veska_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
