// The converter's names: padding, file names, templates and the aliases of a product's tree.
#include "bde_converter/pradel_names.h"

#include <gtest/gtest.h>

#include "bde_converter/lib_keys.h"

namespace pradel {
namespace {

// Padding never truncates, and a width of 0 leaves the bare digits.
TEST(PradelNamesTest, SmallTextRoutines) {
  EXPECT_EQ(PadNumber(1, 3), "001");
  EXPECT_EQ(PadNumber(42, 3), "042");
  EXPECT_EQ(PadNumber(999, 3), "999");
  EXPECT_EQ(PadNumber(1234, 3), "1234");  // never cut
  EXPECT_EQ(PadNumber(0, 3), "000");
  EXPECT_EQ(PadNumber(7, 0), "7");

  EXPECT_EQ(SplitFileName("CGPL001.DB"), "CGPL001");
  // Only the last extension is removed.
  EXPECT_EQ(SplitFileName("A.B.DB"), "A.B");
  EXPECT_EQ(SplitFileName("NODOT"), "NODOT");

  // An empty path stays empty instead of becoming "\", while a path that already ends in "\" gets
  // no second separator.
  EXPECT_EQ(IncludeBackslash(""), "");
  EXPECT_EQ(IncludeBackslash("C:\\BREVANT\\CONTABIL"), "C:\\BREVANT\\CONTABIL\\");
  EXPECT_EQ(IncludeBackslash("C:\\BREVANT\\CONTABIL\\"), "C:\\BREVANT\\CONTABIL\\");
}

// Only three trailing digits that are not all zero count as a company code; "000", letters, mixed
// digits and bases shorter than three characters keep their names.
TEST(PradelNamesTest, TemplatesDropOnlyACompanyCode) {
  struct Case {
    const char* base;
    const char* expected;
  };
  for (const Case& c : {Case{"CGPL001", "C:\\P\\CGPL.zed"}, Case{"CGPL123", "C:\\P\\CGPL.zed"},
                        Case{"CGPL000", "C:\\P\\CGPL000.zed"},
                        Case{"CGPLABC", "C:\\P\\CGPLABC.zed"}, Case{"CGPL1A1", "C:\\P\\CGPL1A1.zed"},
                        Case{"CGEMP", "C:\\P\\CGEMP.zed"}, Case{"AB", "C:\\P\\AB.zed"}}) {
    EXPECT_EQ(TemplateFileName("C:\\P\\", c.base), c.expected) << c.base;
  }
  // The destination sits in the source's own directory, not under the root.
  EXPECT_EQ(DestinationFileName("C:\\P\\GERAIS\\EMP001\\CGPL001.DB", "CGPL001"),
            "C:\\P\\GERAIS\\EMP001\\CGPL001.zed");
}

// Each deeper alias and directory extends the one above it, and the root's trailing "\" is what
// separates it from GERAIS.
TEST(PradelNamesTest, AliasesAndTheirDirectories) {
  EXPECT_EQ(GeraisAlias("ZWN"), "ZWN_GERAIS");
  EXPECT_EQ(CompanyAlias("ZWN", "001"), "ZWN_GERAIS_EMP001");
  EXPECT_EQ(YearAlias("ZPDQ", "012", 1999), "ZPDQ_GERAIS_EMP012_ANO1999");
  EXPECT_EQ(GeraisDirectory("C:\\BREVANT\\CONTABIL\\"), "C:\\BREVANT\\CONTABIL\\GERAIS");
  EXPECT_EQ(CompanyDirectory("C:\\B\\", "001"), "C:\\B\\GERAIS\\EMP001");
  EXPECT_EQ(YearDirectory("C:\\B\\", "001", 2000), "C:\\B\\GERAIS\\EMP001\\ANO2000");
}

}  // namespace
}  // namespace pradel
