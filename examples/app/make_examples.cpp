// make_examples: writes the sample's MS-DOS books and Windows edition tables below a directory
// that stands for drive C: (CONTABIL/, LFISCAL/ and BREVANT/ in it).
//
//   make_examples /tmp/drive_c
#include <exception>
#include <filesystem>
#include <iostream>

#include "examples/dos_books.h"
#include "examples/windows_tables.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "usage: make_examples DIRECTORY   (the directory stands for drive C:)\n";
    return 2;
  }
  try {
    const std::filesystem::path root = std::filesystem::absolute(argv[1]);
    examples::WriteDosBooks(root);
    examples::WriteWindowsTables(root);
    std::cout << "The MS-DOS books are in " << (root / "CONTABIL").string() << " and "
              << (root / "LFISCAL").string() << ", the Windows edition in "
              << (root / "BREVANT").string() << ".\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "make_examples: " << e.what() << "\n";
    return 1;
  }
}
