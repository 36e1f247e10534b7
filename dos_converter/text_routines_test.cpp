/*
 * Table tests that pin the text helpers' edge cases: empty parts, case folding that leaves
 * accented bytes alone, tabs treated as text, and trimming that keeps leading blanks.
 */
#include "dos_converter/text_routines.h"

#include <gtest/gtest.h>

namespace gralen {
namespace {

TEST(TextRoutinesTest, ContainsText) {
  struct Case {
    const char* part;
    const char* text;
    bool expected;
  } cases[] = {
      {"", "", true},
      {"", "LFPEM001", false},
      {"pem", "LFPEM001", true},
      {"EMP", "cgemp001.zed", true},
      {"CGCC", "CGC", false},
      {"\xC3", "\xE3", false},  // accented letters are not folded
      {"a\tb", "A\tB", true},
  };
  // The streamed message names the failing case, because one loop runs all of them.
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsText(c.part, c.text), c.expected) << c.part << " in " << c.text;
  }
}

TEST(TextRoutinesTest, OnlyTheBlankCountsAsBlank) {
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank(" a "));
  EXPECT_FALSE(IsBlank(" \t "));

  EXPECT_EQ(TrimTrailingBlanks("ZRB "), "ZRB");
  EXPECT_EQ(TrimTrailingBlanks("ZWN - TARVO"), "ZWN - TARVO");
  // Only trailing blanks are removed: leading ones stay, and a tab is not a blank, so "RESE\t" is
  // kept whole.
  EXPECT_EQ(TrimTrailingBlanks("  a  "), "  a");
  EXPECT_EQ(TrimTrailingBlanks("RESE\t"), "RESE\t");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
}

TEST(TextRoutinesTest, IncludeBackslash) {
  EXPECT_EQ(IncludeBackslash(""), "");
  EXPECT_EQ(IncludeBackslash("C:\\BREVANT\\GERAIS"), "C:\\BREVANT\\GERAIS\\");
  EXPECT_EQ(IncludeBackslash("C:\\BREVANT\\GERAIS\\"), "C:\\BREVANT\\GERAIS\\");
  // A bare drive letter gets its root, "C:\".
  EXPECT_EQ(IncludeBackslash("C:"), "C:\\");
}

}  // namespace
}  // namespace gralen
