// The target tables made on the stand-in server by the create_target_tables tool, and their
// dictionaries read back from the server: every table of both products, as the client library's
// create-table call sent them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "platform/kernel/stream.h"
#include "tests/gralen_e2e_support.h"
#include "zeclient/engine/client_database.h"

namespace {

namespace fs = std::filesystem;
using gralen_e2e::GralenE2E;

class TargetTablesE2E : public GralenE2E {
 protected:
  // Runs the tool with the arguments, the password on its standard input; its exit code, and
  // what it printed in `output`.
  int RunTool(const std::string& arguments, std::string& output) {
    const fs::path log = testServer_.ConfigDir() / "tool.log";
    const std::string command =
        std::string(CREATE_TARGET_TABLES_PROGRAM) + " " + arguments + " >" + log.string() + " 2>&1";
    FILE* tool = ::popen(command.c_str(), "w");
    if (tool == nullptr) return -1;
    std::fputs((std::string(gralen_e2e::kPassword) + "\n").c_str(), tool);
    const int status = ::pclose(tool);
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The dictionary the server keeps for a table, in its stream form.
  std::vector<uint8_t> ServerDictionary(const std::string& alias, const std::string& table) {
    ze::TzeDatabase database;
    database.SetSessionName(ze::kAutomaticName);
    database.SetDatabaseName("READBACK");
    database.SetAliasName(alias);
    database.Open();
    auto* client = dynamic_cast<ze::TZEClientDatabase*>(database.GetDatabaseHandle());
    EXPECT_NE(client, nullptr);
    rtl::TMemoryStream stream;
    EXPECT_EQ(client->GetDictionary(table, stream, true), 0) << table;
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(bytes, bytes + stream.Size());
  }
  static std::vector<uint8_t> BuiltDictionary(const target_tables::TTargetTable& table) {
    auto dictionary = target_tables::BuildTargetDictionary(table);
    rtl::TMemoryStream stream;
    dictionary->WriteToStream(stream);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(bytes, bytes + stream.Size());
  }
};

TEST_F(TargetTablesE2E, TheToolMakesEveryTargetTableAndTheServerKeepsItsDictionary) {
  AddAlias("ZWN_GERAIS_EMP001_ANO1999", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\ANO1999");
  AddAlias("ZRB_GERAIS", "C:\\BREVANT\\LFISCAL\\GERAIS");
  StartServer("127.78.4.1");
  std::string output;
  const std::string user = std::string(" --user ") + gralen_e2e::kUser;
  ASSERT_EQ(RunTool("--alias ZWN_GERAIS_EMP001_ANO1999 --company 001 CGEMP CGCC CGPL CGVL CGIM "
                    "LFCLI LFFOR" + user,
                    output),
            0)
      << output;
  ASSERT_EQ(RunTool("--alias ZRB_GERAIS LFEMP LFPEM" + user, output), 0) << output;
  EXPECT_NE(output.find("LFPEM.ZED made in ZRB_GERAIS"), std::string::npos) << output;

  for (const target_tables::TTargetTable& table : target_tables::TargetTables()) {
    SCOPED_TRACE(std::string(table.name));
    const bool general = table.name == "LFEMP" || table.name == "LFPEM";
    const std::string alias = general ? "ZRB_GERAIS" : "ZWN_GERAIS_EMP001_ANO1999";
    const std::string file = std::string(table.name) + (general ? "" : "001");
    EXPECT_TRUE(fs::exists(Host((general ? std::string("C:\\BREVANT\\LFISCAL\\GERAIS\\")
                                         : std::string("C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\"
                                                       "ANO1999\\")) +
                                file + ".ZED")));
    EXPECT_EQ(ServerDictionary(alias, file), BuiltDictionary(table));
    // And as a table opens it: its fields and its indexes by name.
    auto component = Table(alias, file);
    component->Open();
    ASSERT_EQ(component->FieldCount(), static_cast<int>(table.fields.size()));
    for (size_t i = 0; i < table.fields.size(); ++i)
      EXPECT_EQ(component->Fields()[static_cast<int>(i)]->FieldName(), table.fields[i].name);
    for (const target_tables::TTargetIndex& index : table.indexes)
      EXPECT_NO_THROW(component->SetIndexName(std::string(index.name)));
  }
}

TEST_F(TargetTablesE2E, TheToolSaysWhatItCouldNotDo) {
  AddAlias("ZRB_GERAIS", "C:\\BREVANT\\LFISCAL\\GERAIS");
  StartServer("127.78.4.2");
  std::string output;
  const std::string user = std::string(" --user ") + gralen_e2e::kUser;
  ASSERT_EQ(RunTool("--alias ZRB_GERAIS LFEMP" + user, output), 0) << output;
  // A table that is there already is refused unless it may be replaced.
  EXPECT_EQ(RunTool("--alias ZRB_GERAIS LFEMP" + user, output), 1);
  EXPECT_NE(output.find("LFEMP: refused by the server, code 0x3304"), std::string::npos) << output;
  EXPECT_EQ(RunTool("--alias ZRB_GERAIS --overwrite LFEMP" + user, output), 0) << output;
  // A wrong password, an unknown alias, an unknown table, no alias.
  EXPECT_EQ(RunTool("--alias ZRB_GERAIS LFEMP --user NINGUEM", output), 1) << output;
  EXPECT_EQ(RunTool("--alias NAO_EXISTE LFEMP" + user, output), 1) << output;
  EXPECT_EQ(RunTool("--alias ZRB_GERAIS TABAUX" + user, output), 2) << output;
  EXPECT_NE(output.find("no target table TABAUX"), std::string::npos) << output;
  EXPECT_EQ(RunTool("LFEMP", output), 2) << output;
}

}  // namespace
