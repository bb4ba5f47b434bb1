# The install tree (cmake --install BUILD --prefix PREFIX; DESTDIR is honoured) and the
# Debian package made from it (cpack -G DEB in a Release build):
#   bin/veska, bin/veska-data
#   share/veska/affects.tsv, phrases.tsv              the starter data of veska-data init
#   share/man/man1/veska.1.gz, veska-data.1.gz
#   share/doc/veska/README.md, copyright, changelog.gz
#   share/bash-completion/completions/veska-data
# The manual pages and the changelog are compressed as Debian keeps them: gzip -9n stores
# neither name nor time, so each build gives the same bytes.
set(VESKA_PACKAGE_MAINTAINER "VESKA developers <veska@example.org>"
    CACHE STRING "Maintainer of the Debian package, as: Name <address>")

find_program(VESKA_GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(veska_compressed_docs)
foreach(doc man/veska.1 man/veska-data.1 changelog)
  get_filename_component(doc_name ${doc} NAME)
  set(source ${CMAKE_SOURCE_DIR}/${doc})
  if(doc STREQUAL "changelog")
    set(source ${CMAKE_BINARY_DIR}/doc/changelog)
  endif()
  set(compressed ${CMAKE_BINARY_DIR}/doc/${doc_name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/doc/${doc_name}.tmp
    COMMAND ${VESKA_GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/${doc_name}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_BINARY_DIR}/doc/${doc_name}.tmp.gz ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND veska_compressed_docs ${compressed})
endforeach()
add_custom_target(veska_docs ALL DEPENDS ${veska_compressed_docs})

install(TARGETS veska veska-data RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/affects.tsv ${CMAKE_SOURCE_DIR}/data/phrases.tsv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/veska)
install(FILES ${CMAKE_BINARY_DIR}/doc/veska.1.gz ${CMAKE_BINARY_DIR}/doc/veska-data.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/veska-data.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME veska-data)

# The package: its Depends come from the binaries' shared libraries (dpkg-shlibdeps, of
# dpkg-dev, and file), so they follow what the build found (SQLite, espeak-ng).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veska)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VESKA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "affective phrase trainer for Russian speakers learning English")
# The extended description, its lines within 80 columns as the package tools show it.
set(CPACK_PACKAGE_DESCRIPTION
    "VESKA keeps a numbered dictionary of everyday phrases, each with an English
and a Russian wording and an affect, the emotional colouring of the phrase.
The learner browses and edits the dictionary, trains in both directions and
in a dialog mode by affect, reviews the phrases on a spaced-repetition
schedule and prints listings. It is a DOS-style 80x25 text program with
colours and code page 866 text, for today's terminals.
.
veska-data imports, exports, checks and repairs the data files, and prepares
a user's working directory with the starter dictionary (veska-data init).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESKA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
