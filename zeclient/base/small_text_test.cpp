/*
 * Checks HasPathChars on drive, share and plain names with and without the dot test, and CutAtChar
 * on arrays and strings.
 */
#include "zeclient/base/small_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ze {
namespace {

TEST(SmallTextTest, HasPathChars) {
  struct Case {
    const char* text;
    bool withoutDot;
    bool withDot;
  };
  const Case cases[] = {
      {"C:", true, true},           {"C:DADOS", true, true},    {"\\\\SRV\\X", true, true},
      {"CLIENTES.DB", false, true}, {"CLIENTES", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPathChars(c.text, false), c.withoutDot) << c.text;
    EXPECT_EQ(HasPathChars(c.text, true), c.withDot) << c.text;
    EXPECT_EQ(HasPathChars(std::string(c.text), true), c.withDot) << c.text;
  }
  EXPECT_FALSE(HasPathChars(static_cast<const char*>(nullptr), true));
}

TEST(SmallTextTest, CutAtChar) {
  char text[] = "NAME=VALUE=X";
  // Only the first '=' is cut, so "NAME" remains.
  EXPECT_EQ(CutAtChar(text, '='), text);
  EXPECT_STREQ(text, "NAME");

  char plain[] = "NOTHING";
  EXPECT_STREQ(CutAtChar(plain, '='), "NOTHING");
  EXPECT_EQ(CutAtChar(nullptr, '='), nullptr);

  std::string s = "abc;def";
  CutAtChar(s, ';');
  EXPECT_EQ(s, "abc");
  // A second cut with no ';' left changes nothing.
  CutAtChar(s, ';');
  EXPECT_EQ(s, "abc");
}

}  // namespace
}  // namespace ze
