/*
 * Tests how MS-DOS company codes are vetted and how companies are listed from a dBASE registry on
 * a drive mapped through the platform configuration. The fixture maps drive C to one scratch
 * directory and points TMPDIR at another. Each test can then write CGEM.DBF and EMP folders, and
 * afterwards check that the listing changed neither the registry nor the scratch space.
 */
#include "dos_converter/company_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dbf/test_tables.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/codepage.h"
#include "platform/testing/test_support.h"

namespace gralen {
namespace {

namespace fs = std::filesystem;

// Codes holding "..", a path separator, a drive colon or a control byte are refused.
// ShownCompanyCode shows each control byte as "?", while a lone dot, the empty code and a high
// byte such as 0xC7 pass unchanged.
TEST(CompanyListsTest, CodesThatCouldNameAnotherFolder) {
  struct Case {
    std::string code;
    bool usable;
    std::string shown;
  };
  const Case cases[] = {
      {"001", true, "001"},     {"1", true, "1"},          {"A-7", true, "A-7"},
      {"", true, ""},           {"..", false, ".."},       {"1..", false, "1.."},
      {"0.1", true, "0.1"},     {"0/1", false, "0/1"},     {"0\\1", false, "0\\1"},
      {"C:", false, "C:"},      {"\x01" "23", false, "?23"}, {"1\x7F", false, "1?"},
      {"\xC7" "01", true, "\xC7" "01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsableCompanyCode(c.code), c.usable) << c.code;
    EXPECT_EQ(ShownCompanyCode(c.code), c.shown) << c.code;
  }
}

class DosCompaniesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Maps drive C to drive_ in the config directory that config_ provides, so "C:\CONTABIL"
    // resolves inside the temporary tree.
    std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << drive_.str() << ",fixed\n";
    fs::create_directories(drive_.path() / "CONTABIL" / "MENSAL");
  }
  fs::path Mensal() const { return drive_.path() / "CONTABIL" / "MENSAL"; }
  void WriteRegistry(const std::vector<dbf::testing::FieldSpec>& fields,
                     const std::vector<std::vector<std::string>>& rows) {
    dbf::testing::TableSpec spec;
    spec.fields = fields;
    for (const auto& row : rows) spec.records.push_back(dbf::testing::Record(fields, row));
    dbf::testing::WriteBytes(Mensal() / "CGEM.DBF", dbf::testing::BuildTable(spec));
  }
  bool TempLeftEmpty() const { return fs::is_empty(temp_.path()); }

  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
  testing_support::TempDir temp_;
  // Declared after temp_ because its initializer reads temp_.str(); placed above it, it would read
  // a member not yet built.
  testing_support::ScopedEnv tmpdir_{"TMPDIR", temp_.str()};
  forms::TScopedHeadlessMessageBoxes boxes_;
  forms::TStrings items_;
  TDosCompanyLists kept_;
};

TEST_F(DosCompaniesTest, RegistryOrderAndTheFoldersThatExist) {
  WriteRegistry({{"CODEM", 'C', 3}, {"NOMEE", 'C', 20}, {"E3", 'C', 1}},
                {{"010", "DEZ", "S"}, {"002", "DOIS", ""}, {"001", "UM", "s"}, {"003", "TRES", "S"}});
  // No EMP003 folder is made, so code 003 is expected to drop out although the registry lists it.
  // The others come back as 001, 002, 010 although they were written as 010, 002, 001.
  for (const char* folder : {"EMP001", "EMP002", "EMP010"}) fs::create_directories(Mensal() / folder);
  const auto before = dbf::testing::ReadBytes(Mensal() / "CGEM.DBF");
  kept_.codes = {"stale"};
  EXPECT_EQ(ListDosCompanies("ZWN", "C:\\CONTABIL", items_, kept_), 3);
  EXPECT_EQ(items_.Items(), (std::vector<std::string>{"001 - UM", "002 - DOIS", "010 - DEZ"}));
  EXPECT_EQ(kept_.codes, (std::vector<std::string>{"001", "002", "010"}));
  EXPECT_EQ(kept_.names, (std::vector<std::string>{"UM", "DOIS", "DEZ"}));
  EXPECT_EQ(kept_.flags, (std::vector<std::string>{"s", "", "S"}));
  EXPECT_EQ(kept_.CodeAt(2), "010");
  EXPECT_EQ(kept_.CodeAt(3), "");
  EXPECT_EQ(kept_.FlagAt(-1), "");
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Only read, and its order built and thrown away elsewhere.
  EXPECT_EQ(dbf::testing::ReadBytes(Mensal() / "CGEM.DBF"), before);
  EXPECT_FALSE(fs::exists(Mensal() / "ORDEM"));
  EXPECT_TRUE(TempLeftEmpty());
  // The fiscal registry keeps no flags.
  fs::create_directories(drive_.path() / "LFISCAL" / "MENSAL" / "EMP001");
  fs::copy_file(Mensal() / "CGEM.DBF", drive_.path() / "LFISCAL" / "MENSAL" / "LFEM.DBF");
  // Only EMP001 exists under LFISCAL, so one company is listed, and the ZRB system fills no flags
  // although the copied table has E3.
  EXPECT_EQ(ListDosCompanies("ZRB", "C:\\LFISCAL", items_, kept_), 1);
  EXPECT_TRUE(kept_.flags.empty());
}

TEST_F(DosCompaniesTest, ARegistryThatCannotBeReadWarnsAndLeavesNothingBehind) {
  const std::string failure = win::Utf8ToAnsi(
      "Falha ao inicializar Empresas do DOS!   \rVerifique as propriedades do sistema e tente "
      "executar esta tarefa novamente!");
  // A registry without CODEM.
  WriteRegistry({{"NOMEE", 'C', 20}}, {{"UM"}});
  EXPECT_EQ(ListDosCompanies("ZWN", "C:\\CONTABIL", items_, kept_), 0);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, failure);
  EXPECT_TRUE(TempLeftEmpty());
  // An accounting registry without its E3 flags: nothing half-added.
  WriteRegistry({{"CODEM", 'C', 3}, {"NOMEE", 'C', 20}}, {{"001", "UM"}});
  fs::create_directories(Mensal() / "EMP001");
  // Although EMP001 exists, the missing E3 column fails the whole listing, so no partial code or
  // name is left in kept_.
  EXPECT_EQ(ListDosCompanies("ZWN", "C:\\CONTABIL", items_, kept_), 0);
  EXPECT_TRUE(kept_.codes.empty());
  EXPECT_TRUE(kept_.names.empty());
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
  boxes_.Clear();
  // No registry, and a system that has none.
  fs::remove(Mensal() / "CGEM.DBF");
  // Without CGEM.DBF both calls return 0 and the box count stays at 2, so a missing registry
  // raises no warning.
  EXPECT_EQ(ListDosCompanies("ZWN", "C:\\CONTABIL", items_, kept_), 0);
  EXPECT_EQ(ListDosCompanies("RESE", "C:\\CONTABIL", items_, kept_), 0);
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
  // No MENSAL folder at all: empty, and nothing to say.
  EXPECT_EQ(ListDosCompanies("ZWN", "C:\\NADA", items_, kept_), 0);
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_TRUE(TempLeftEmpty());
}

TEST_F(DosCompaniesTest, YearsFrom1990To2010) {
  for (const char* year : {"ANO1989", "ANO1990", "ANO2005", "ANO2010", "ANO2011", "ANOXXXX"})
    fs::create_directories(drive_.path() / "GERAIS" / "EMP007" / year);
  // Only ANO folders whose digits fall within 1990..2010 count. 1989, 2011 and the non-numeric
  // ANOXXXX are skipped, and a company with no folder gives an empty list.
  EXPECT_EQ(ListYears("C:\\GERAIS\\", "007"),
            (std::vector<std::string>{"1990", "2005", "2010"}));
  EXPECT_TRUE(ListYears("C:\\GERAIS\\", "008").empty());
}

}  // namespace
}  // namespace gralen
