/*
 * Writes the sample trees under the host directory of C:, then makes each Windows product's
 * templates on the server and copies the files the server wrote into the product roots. Making
 * templates needs the open default session and an alias kTemplateAlias pointing at
 * kTemplateDirectory, because the copies are taken from that directory.
 */
#include "examples/demo/demo_drive.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "examples/dos_books.h"
#include "examples/target_tables/target_tables.h"
#include "examples/windows_tables.h"
#include "platform/kernel/files.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/components/database.h"
#include "zeclient/engine/client_database.h"

namespace demo {
namespace {

// Maps a "/"-separated sample path to a drive C: path: "BREVANT/CONTABIL" becomes
// "C:\BREVANT\CONTABIL".
std::string WindowsPath(std::string_view below) {
  std::string path = "C:\\";
  for (char c : below) path += c == '/' ? '\\' : c;
  return path;
}

}  // namespace

void WriteSampleTrees(std::ostream& out) {
  // An empty result means C: has no host directory, so nothing is written.
  const std::string root = win::ResolvePath("C:\\");
  if (root.empty()) throw std::runtime_error("Drive C: is not mapped ([Drives] of platform.ini).");
  examples::WriteDosBooks(root);
  examples::WriteWindowsTables(root);
  out << "Drive C: is " << root << "\n"
      << "  MS-DOS books:       C:\\CONTABIL\\MENSAL, C:\\LFISCAL\\MENSAL (dBASE, code page 850)\n"
      << "  Windows edition:    C:\\BREVANT\\CONTABIL, C:\\BREVANT\\LFISCAL (Paradox)\n";
}

void MakeTemplates(std::ostream& out) {
  if (!win::ForceDirectories(kTemplateDirectory)) {
    throw std::runtime_error(std::string("Cannot make ") + kTemplateDirectory);
  }
  auto database = std::make_unique<ze::TzeDatabase>();
  database->SetDatabaseName("TEMPLATES");
  database->SetAliasName(kTemplateAlias);
  for (const examples::TWindowsProduct& product : examples::WindowsProducts()) {
    const std::string root = WindowsPath(product.root);
    out << "  " << root << ":";
    for (std::string_view name : product.templates) {
      // Each template's field dictionary is built from the sample's description of that table. A
      // nonzero create result throws out of the loop, and the templates made and copied before it
      // stay.
      const auto dictionary =
          target_tables::BuildTargetDictionary(examples::TemplateTable(name));
      const ze::TzeResult result = ze::ClientDatabaseCreateTable(
          database->GetDatabaseHandle(), true, std::string(name), *dictionary);
      if (result != 0) {
        throw std::runtime_error("The server refused the template " + std::string(name) +
                                 " (result " + std::to_string(result) + ").");
      }
      // The server's file in the template directory is named with .ZED, and its copy in the
      // product root is named with .zed.
      const std::string made = std::string(kTemplateDirectory) + "\\" + std::string(name) + ".ZED";
      const std::string copy = root + "\\" + std::string(name) + ".zed";
      if (!win::CopyFile(made, copy, false)) {
        throw std::runtime_error("Cannot copy " + made + " to " + copy + ".");
      }
      out << " " << name;
    }
    out << "\n";
  }
}

}  // namespace demo
