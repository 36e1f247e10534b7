// bde.ini as anyone may have written it, read as Pradel reads it: the engine started (or its
// failure shown), the two products' aliases and every alias of the file looked up, each path
// taken as the directory of a table, and the session's passwords added. Whatever the bytes,
// nothing crashes, an alias's path comes back whole or not at all, and no password is lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "bde_converter/pradel_program.h"
#include "platform/bde/engine.h"
#include "platform/bde/fuzz_tables_testing.h"
#include "platform/bde/px_cipher.h"
#include "platform/bde/table.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static forms::TScopedHeadlessMessageBoxes* boxes = new forms::TScopedHeadlessMessageBoxes;
  bde::fuzzing::WorkDirectory();  // the configuration directory of the run
  {
    std::ofstream out(bde::EngineSettingsFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  bde::DbiExit();
  if (pradel::StartBde()) {
    std::vector<std::string> aliases{"ZRB", "ZWN"};
    for (const std::string& alias : win::IniFile(bde::EngineSettingsFile()).ReadSection("Aliases"))
      aliases.push_back(alias);
    for (const std::string& alias : aliases) {
      const std::string path = pradel::GetBdeAliasPath(alias);
      if (path.size() >= sizeof bde::DBDesc{}.szPhyName) std::abort();
      bde::TTable table;
      try {
        table.SetDatabaseName(path);
        table.SetTableName("PLANO.DB");
        (void)table.TableFileName();
        table.Open();
        table.Close();
      } catch (const std::exception&) {
      }
    }
  }
  for (const std::string& password : bde::ConfiguredSessionPasswords()) {
    bde::Session().AddPassword(password);
    const uint32_t key = bde::px::PasswordKey(password);
    if (key != 0 && !bde::Session().OpensKey(key)) std::abort();
  }
  bde::Session().RemoveAllPasswords();
  boxes->Clear();
  return 0;
}
