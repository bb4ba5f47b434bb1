// veska-data: import, export, check and rebuild the VESKA data files (see veska_data.h).
#include <iostream>

#include "veska_data.h"

int main(int argc, char** argv) { return veska::tools::Main(argc, argv, std::cout, std::cerr); }
