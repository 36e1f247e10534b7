/*
 * Checks each name builder of names.h against fixed expected strings. Products are checked first,
 * then the aliases, then the Windows directories built on an alias path. The company list items
 * and years follow, then each job target by scope, and last the MS-DOS tree. The Windows directory
 * cases run once with the alias path's trailing backslash and once without, and both must give the
 * same names. The MS-DOS cases require registry codes to stay as stored rather than be padded to
 * three digits.
 */
#include "dos_converter/names.h"

#include <gtest/gtest.h>

namespace gralen {
namespace {

TEST(NamesTest, Products) {
  const TProduct* accounting = FindProduct("ZWN");
  ASSERT_NE(accounting, nullptr);
  EXPECT_EQ(accounting->dosDirectory, "CONTABIL");
  EXPECT_EQ(accounting->dosRegistry, "CGEM.DBF");
  EXPECT_EQ(accounting->companyTable, "CGEMP");
  const TProduct* fiscal = FindProduct("ZRB");
  ASSERT_NE(fiscal, nullptr);
  EXPECT_EQ(fiscal->dosDirectory, "LFISCAL");
  EXPECT_EQ(fiscal->dosRegistry, "LFEM.DBF");
  EXPECT_EQ(fiscal->companyTable, "LFEMP");
  const TProduct* stock = FindProduct("ZPDQ");
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(stock->dosDirectory, "ZPDQ");
  // The stock product has no MS-DOS registry, so it offers no MS-DOS company list.
  EXPECT_TRUE(stock->dosRegistry.empty());
  // The reserved item of the system list gives "RESE"; codes are compared exactly.
  EXPECT_EQ(FindProduct("RESE"), nullptr);
  EXPECT_EQ(FindProduct("zwn"), nullptr);
}

TEST(NamesTest, Aliases) {
  EXPECT_EQ(GeraisAlias("ZWN"), "ZWN_GERAIS");
  EXPECT_EQ(CompanyAlias("ZRB", "001"), "ZRB_GERAIS_EMP001");
  EXPECT_EQ(YearAlias("ZWN", "001", "1999"), "ZWN_GERAIS_EMP001_ANO1999");
  // The longest a product makes stays within the 31 characters of an alias name.
  EXPECT_LE(YearAlias("ZPDQ", "999", "2010").size(), 31u);
}

TEST(NamesTest, WindowsDirectoriesWithAndWithoutTheAliasPathsBackslash) {
  // The same alias path is given without and then with its final backslash, so a backslash must be
  // added only when it is missing.
  for (const char* aliasPath :
       {"C:\\BREVANT\\CONTABIL\\GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS\\"}) {
    SCOPED_TRACE(aliasPath);
    const std::string gerais = GeraisPath(aliasPath);
    EXPECT_EQ(gerais, "C:\\BREVANT\\CONTABIL\\GERAIS\\");
    EXPECT_EQ(WindowsCompanyDirectory(gerais, "001"), "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001");
    EXPECT_EQ(YearDirectory(gerais, "001", YearText(1999)),
              "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\ANO1999");
    EXPECT_EQ(TargetFileName(aliasPath, "CGEMP", "G", "001"),
              "C:\\BREVANT\\CONTABIL\\GERAIS\\CGEMP.ZED");
  }
  // An unknown alias has an empty path: the directories are then relative ones.
  EXPECT_EQ(GeraisPath(""), "");
  // With no GERAIS path, the company directory starts at EMP itself, with no leading backslash.
  EXPECT_EQ(WindowsCompanyDirectory("", "001"), "EMP001");
  EXPECT_EQ(YearDirectory("", "001", "2000"), "EMP001\\ANO2000");
}

TEST(NamesTest, ListItemsAndYears) {
  EXPECT_EQ(CompanyItem("001", "BREVANT LTDA"), "001 - BREVANT LTDA");
  EXPECT_EQ(DestinationCode("001 - BREVANT LTDA"), "001");
  EXPECT_EQ(DestinationCode("1 - SHORT"), "1 -");  // always the first three characters
  // An item shorter than three characters is returned whole rather than padded.
  EXPECT_EQ(DestinationCode("01"), "01");
  EXPECT_EQ(YearText(kFirstYear), "1990");
  EXPECT_EQ(YearText(kLastYear), "2010");
  // Years below 1000 get leading zeros up to four digits.
  EXPECT_EQ(YearText(999), "0999");
}

// Each scope picks its own alias and table name. G uses GERAIS and the bare table, and E adds the
// company to both. Any other scope, here A, adds company and year to the alias, such as
// ZWN_GERAIS_EMP007_ANO1998, but only the company to the table, as in CGCC007.ZED.
TEST(NamesTest, JobTargetsByScope) {
  struct Case {
    const char* code;
    const char* scope;
    const char* target;
    const char* database;
    const char* table;
    const char* file;  // under alias path "D:\\X"
  } cases[] = {
      {"ZWN", "G", "CGEMP", "ZWN_GERAIS", "CGEMP.ZED", "D:\\X\\CGEMP.ZED"},
      {"ZWN", "A", "CGCC", "ZWN_GERAIS_EMP007_ANO1998", "CGCC007.ZED", "D:\\X\\CGCC007.ZED"},
      {"ZRB", "G", "LFPEM", "ZRB_GERAIS", "LFPEM.ZED", "D:\\X\\LFPEM.ZED"},
      {"ZRB", "E", "LFCLI", "ZRB_GERAIS_EMP007", "LFCLI007.ZED", "D:\\X\\LFCLI007.ZED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(TargetDatabaseName(c.code, c.scope, "007", "1998"), c.database);
    EXPECT_EQ(TargetTableName(c.target, c.scope, "007"), c.table);
    EXPECT_EQ(TargetFileName("D:\\X", c.target, c.scope, "007"), c.file);
  }
  // The temporary table's file name is lower case, as opened, and a directory given with its
  // backslash gets no second one.
  EXPECT_EQ(TabAuxFileName("D:\\X"), "D:\\X\\tabaux.ZED");
  EXPECT_EQ(TabAuxFileName("D:\\X\\"), "D:\\X\\tabaux.ZED");
}

TEST(NamesTest, DosTreeKeepsTheRegistryCodeAsStored) {
  const std::string base = DosBasePath("C:\\", "CONTABIL");
  EXPECT_EQ(base, "C:\\CONTABIL");
  // A drive given as C: gets its backslash, so the tree is C:\LFISCAL and not one relative to that
  // drive's current directory.
  EXPECT_EQ(DosBasePath("C:", "LFISCAL"), "C:\\LFISCAL");
  EXPECT_EQ(DosMensalDirectory(base), "C:\\CONTABIL\\MENSAL");
  // Company "1" of the registry is looked for in EMP1: codes from the registry are not padded.
  EXPECT_EQ(DosCompanyDirectory(base, "1"), "C:\\CONTABIL\\MENSAL\\EMP1");
  EXPECT_EQ(DosRegistryFile(base, "ZWN"), "C:\\CONTABIL\\MENSAL\\CGEM.DBF");
  EXPECT_EQ(DosRegistryFile("C:\\LFISCAL", "ZRB"), "C:\\LFISCAL\\MENSAL\\LFEM.DBF");
  // A product without a registry and an unknown code both give an empty registry path.
  EXPECT_EQ(DosRegistryFile("C:\\ZPDQ", "ZPDQ"), "");
  EXPECT_EQ(DosRegistryFile("C:\\X", "RESE"), "");

  // Scope G reads from MENSAL with the bare source name. Any other scope reads from EMP<codem> and
  // appends codem to the name, so 1 gives CGPL1.DBF and 012 gives LFCL012.DBF.
  EXPECT_EQ(DosSourceDirectory(base, "G", "1"), "C:\\CONTABIL\\MENSAL");
  EXPECT_EQ(DosSourceTableName("CGEM", "G", "1"), "CGEM.DBF");
  EXPECT_EQ(DosSourceDirectory(base, "A", "1"), "C:\\CONTABIL\\MENSAL\\EMP1");
  EXPECT_EQ(DosSourceTableName("CGPL", "A", "1"), "CGPL1.DBF");
  EXPECT_EQ(DosSourceTableName("LFCL", "E", "012"), "LFCL012.DBF");
}

}  // namespace
}  // namespace gralen
