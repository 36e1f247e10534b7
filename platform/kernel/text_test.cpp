/*
 * Tests the rtl text routines. It covers ASCII and Windows-1252 case folding and comparison,
 * trimming, integer parsing with its error message, float formatting in general and pattern forms,
 * and path splitting. Hex escapes spell Windows-1252 bytes, so the results do not depend on how
 * the source file is encoded.
 */
#include "platform/kernel/text.h"

#include <gtest/gtest.h>

#include "platform/kernel/exception.h"

namespace {

using namespace rtl;

TEST(Text, CaseRulesAsciiAndAnsi) {
  // "ação" and "Œ/š" in Windows-1252.
  EXPECT_EQ(UpperCase("a\xE7\xE3o"), "A\xE7\xE3O");
  // 0xF7 and 0xDF come out unchanged, since AnsiUpperCase gives neither of them an upper-case
  // form.
  EXPECT_EQ(AnsiUpperCase("a\xE7\xE3o \x9C\x9A\xFF\xF7\xDF"), "A\xC7\xC3O \x8C\x8A\x9F\xF7\xDF");
  EXPECT_EQ(AnsiLowerCase("A\xC7\xC3O \x8C\x8A\x9F\xD7"), "a\xE7\xE3o \x9C\x9A\xFF\xD7");
  EXPECT_EQ(LowerCase("ABC\xC7"), "abc\xC7");
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_TRUE(SameText("Single User", "SINGLE USER"));
  // The trailing space makes the lengths differ, and SameText rejects that before comparing bytes.
  EXPECT_FALSE(SameText("TCP/IP ", "TCP/IP"));
  EXPECT_FALSE(SameText("\xE7", "\xC7"));  // SameText folds a-z only
  EXPECT_EQ(AnsiCompareText("\xE7", "\xC7"), 0);
  // Accented letters sort with their plain letter: e < é < f.
  EXPECT_LT(AnsiCompareText("e", "\xE9"), 0);
  EXPECT_LT(AnsiCompareText("\xE9", "f"), 0);
  EXPECT_LT(AnsiCompareText("Jos\xE9", "Josef"), 0);
  // Symbols weigh less than every letter, so '_' sorts before 'a' although its byte value is
  // higher than 'A'.
  EXPECT_LT(AnsiCompareText("_x", "a"), 0);
}

TEST(Text, TrimAndIntegers) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(IntToStr(-12), "-12");
  // The good cases cover both int edges in decimal and a full 32-bit hexadecimal value read as
  // two's complement.
  struct {
    const char* text;
    int value;
  } good[] = {{"42", 42},
              {"-42", -42},
              {"  7", 7},
              {"+3", 3},
              {"$1A", 26},
              {"0x1a", 26},
              {"2147483647", 2147483647},
              {"-2147483648", INT32_MIN},
              {"$FFFFFFFF", -1}};
  for (const auto& g : good) EXPECT_EQ(StrToInt(g.text), g.value) << g.text;
  // The bad cases cover no digits, a trailing blank, a decimal point, letters, decimal overflow,
  // an empty hex prefix, hex wider than 32 bits and a doubled sign.
  for (const char* bad : {"", " ", "12 ", "1.5", "abc", "2147483648", "$", "$100000000", "--1"}) {
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    EXPECT_EQ(StrToIntDef(bad, -9), -9) << bad;
  }
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
  }
}

TEST(Text, FloatText) {
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(FloatToStr(-2.5), "-2.5");
  // From 1e15 the general form switches to an exponent, while 1e14 is still printed in full.
  EXPECT_EQ(FloatToStr(1e15), "1E15");
  EXPECT_EQ(FloatToStr(1e14), "100000000000000");
  EXPECT_EQ(FloatToStr(0.0001), "0.0001");
  // Small values switch to an exponent too: 0.0001 is printed in full, 0.00001 is not.
  EXPECT_EQ(FloatToStr(0.00001), "1E-5");
  EXPECT_EQ(FloatToStr(0), "0");
  // In the pattern cases, 0.125 rounds half away from zero to 0.13, and "#" prints nothing for 0.
  // Sections split by ';' give negative and zero their own forms, and -0.04 rounds to "0.0" with
  // no minus sign.
  struct {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"0.00", 3.14159, "3.14"},
      {"0.00", 0.125, "0.13"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", 12.5, "12.50"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"0.##", 2.5, "2.5"},
      {"0.##", 2.0, "2"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"0", 2.5, "3"},
      {"0.00;(0.00)", -3, "(3.00)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"'R$ '#,##0.00", 1500, "R$ 1,500.00"},
      {".00", 1.5, "1.50"},
      {"0.0", -0.04, "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format;
}

TEST(Text, Paths) {
  EXPECT_EQ(ExtractFilePath("C:\\BREVANT\\CGEM.DBF"), "C:\\BREVANT\\");
  EXPECT_EQ(ExtractFilePath("/usr/bin/prog"), "/usr/bin/");
  EXPECT_EQ(ExtractFilePath("C:FILE"), "C:");
  EXPECT_EQ(ExtractFilePath("FILE"), "");
  EXPECT_EQ(ExtractFileName("C:\\BREVANT\\CGEM.DBF"), "CGEM.DBF");
  EXPECT_EQ(ExtractFileExt("C:\\A.B\\CGEM.DBF"), ".DBF");
  EXPECT_EQ(ExtractFileExt("C:\\A.B\\CGEM"), "");
  EXPECT_EQ(ChangeFileExt("C:\\A.B\\CGEM.DBF", ".DBT"), "C:\\A.B\\CGEM.DBT");
  EXPECT_EQ(ChangeFileExt("C:\\A.B\\CGEM", ".DBT"), "C:\\A.B\\CGEM.DBT");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\X"), "C:\\X\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\X\\"), "C:\\X\\");
  EXPECT_EQ(IncludeTrailingBackslash("/x/"), "/x/");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\X\\"), "C:\\X");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\X"), "C:\\X");
}

}  // namespace
