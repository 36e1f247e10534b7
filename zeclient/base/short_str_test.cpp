/*
 * Runs the short-string helpers through tables of cases: comparisons with and without folding, the
 * 255-byte caps, #0-terminated conversions, path splitting, pooled copies, and the wire field's
 * cutting, padding, clamping and bounds checks.
 */
#include "zeclient/base/short_str.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ze {
namespace {

TEST(ShortStrTest, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int32_t max;
    int expect;
  };
  const Case cases[] = {
      {"abc", "ABC", 255, 0},   {"ab", "abc", 255, -1}, {"ab", "abc", 2, 0},
      {"abc", "ab", 255, 1},    {"", "", 255, 0},       {"", "a", 255, -1},
      {"a_", "A_", 255, 0},     {"a[", "A{", 255, -1},  // only a-z fold: '[' < '{'
      {"\xE9", "\xC9", 255, 1},                         // accented letters are not folded
      {"abc", "abd", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareShortStrNoCase(c.a, c.b, c.max), c.expect) << c.a << " / " << c.b;
  }
}

TEST(ShortStrTest, CompareIsCaseSensitiveAndUnsigned) {
  EXPECT_EQ(CompareShortStr("abc", "ABC", 255), 1);
  EXPECT_EQ(CompareShortStr("abc", "abc", 255), 0);
  // 0x80 ranks above 0x7F only when bytes are compared unsigned.
  EXPECT_EQ(CompareShortStr("a\x80", "a\x7F", 255), 1);
  EXPECT_EQ(CompareShortStr("abx", "aby", 2), 0);
}

TEST(ShortStrTest, AppendNeverGrowsPast255) {
  std::string s(250, 'x');
  // 250 plus 10 exceeds 255, so only five characters are appended and the call returns false.
  EXPECT_FALSE(ShortStrAppend(s, "0123456789"));
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.substr(250), "01234");
  EXPECT_FALSE(ShortStrAppendChar(s, 'z'));
  EXPECT_EQ(s.size(), 255u);

  std::string t = "ab";
  EXPECT_TRUE(ShortStrAppend(t, "cd"));
  EXPECT_TRUE(ShortStrAppendChar(t, 'e'));
  EXPECT_EQ(t, "abcde");
}

TEST(ShortStrTest, PCharConversions) {
  const std::string long300(300, 'q');
  EXPECT_EQ(PCharToShortStr(long300.c_str()).size(), 255u);
  EXPECT_EQ(PCharToShortStr(nullptr), "");
  EXPECT_EQ(PCharToShortStrN("abcdef", 3), "abc");
  EXPECT_EQ(PCharToShortStrN("ab", 10), "ab");
  // An n above 255 is capped, so the result stays at 255 even with n 1000.
  EXPECT_EQ(PCharToShortStrN(long300.c_str(), 1000).size(), 255u);

  char buf[4];
  EXPECT_EQ(ShortStrToPChar(buf, sizeof buf, "abcdef"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(ShortStrToPChar(nullptr, 10, "x"), nullptr);
}

TEST(ShortStrTest, ExtensionAndDirectoryPositions) {
  struct Case {
    const char* path;
    int32_t dot;
    int32_t slash;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\DATA\\CLIENTES.DB", 17, 8, "CLIENTES"},
      {"CLIENTES", 9, 0, "CLIENTES"},
      {"C:\\DIR.OLD\\FILE", 16, 11, "FILE"},  // a dot in a directory is no extension
      {"A.B.C", 4, 0, "A.B"},
      {"\\", 2, 1, ""},
      {"", 1, 0, ""},
      {"C:\\X\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.ZED", 42, 5,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},  // 31 at most
  };
  for (const Case& c : cases) {
    int32_t dot = -9;
    int32_t slash = -9;
    FindExtAndDirPos(c.path, dot, slash);
    EXPECT_EQ(dot, c.dot) << c.path;
    EXPECT_EQ(slash, c.slash) << c.path;
    EXPECT_EQ(FileNameOnly(c.path), c.name) << c.path;
    EXPECT_EQ(FileNameOnlyTo(c.path), c.name) << c.path;
  }
}

TEST(ShortStrTest, PooledCopies) {
  const uint8_t* p = PooledShortStr("TCP/IP");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 6);
  EXPECT_EQ(p[7], 0);
  EXPECT_EQ(PooledShortStrText(p), "TCP/IP");
  ReleasePooledShortStr(p);
  EXPECT_EQ(p, nullptr);

  const uint8_t* e1 = PooledShortStr("");
  const uint8_t* e2 = PooledShortStr("");
  // Both empty copies are the one shared block, so releasing it twice does nothing to it.
  EXPECT_EQ(e1, e2);
  EXPECT_EQ(PooledShortStrText(e1), "");
  ReleasePooledShortStr(e1);
  ReleasePooledShortStr(e2);
  EXPECT_EQ(e1, nullptr);
  ReleasePooledShortStr(e1);  // null: nothing
}

TEST(ShortStrTest, WireFieldsCutPadAndClamp) {
  std::vector<uint8_t> buf(40, 0xEE);
  PutShortStr(buf, 2, 8, "ABCDEFGHIJ");  // cut to 7 characters
  EXPECT_EQ(buf[1], 0xEE);
  EXPECT_EQ(buf[2], 7);
  EXPECT_EQ(GetShortStr(buf, 2, 8), "ABCDEFG");
  EXPECT_EQ(buf[10], 0xEE);  // nothing past the field

  PutShortStr(buf, 10, 10, "xy");
  EXPECT_EQ(GetShortStr(buf, 10, 10), "xy");
  for (int i = 13; i < 20; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], 0);

  buf[20] = 200;  // a length byte that claims more than its field holds
  // A length of 200 in a 5-byte field is clamped to the 4 characters the field holds.
  EXPECT_EQ(GetShortStr(buf, 20, 5).size(), 4u);

  // Offset 35 plus width 8 ends at 43, past the 40-byte buffer.
  EXPECT_THROW(PutShortStr(buf, 35, 8, "a"), std::out_of_range);
  EXPECT_THROW(GetShortStr(buf, 36, 5), std::out_of_range);
  // The test expects an offset of SIZE_MAX to be refused, although offset plus width would wrap
  // around.
  EXPECT_THROW(GetShortStr(buf, SIZE_MAX, 2), std::out_of_range);
  EXPECT_EQ(GetShortStr(buf, 40, 0), "");

  std::vector<uint8_t> wide(300);
  PutShortStr(wide, 0, 300, std::string(280, 'n'));
  // A 300-byte field still holds at most 255 characters, the most a length byte can count.
  EXPECT_EQ(wide[0], 255);
  EXPECT_EQ(GetShortStr(wide, 0, 300).size(), 255u);
}

}  // namespace
}  // namespace ze
