#include "zeclient/transport/ipx_address.h"

#include <gtest/gtest.h>

namespace ze {
namespace {

TEST(IpxAddress, TextRoundTripsAndIgnoresCase) {
  TzeIpxAddress a;
  a.net = {0x00, 0x00, 0xA1, 0xB2};
  a.node = {0x00, 0x60, 0x8C, 0x12, 0x34, 0x56};
  const std::string text = IpxAddrToText(a);
  EXPECT_EQ(text, "0000A1B2:00-60-8C-12-34-56");
  for (const std::string& t : {text, std::string("0000a1b2:00-60-8c-12-34-56")}) {
    TzeIpxAddress back;
    ASSERT_TRUE(TextToIpxAddr(t, back)) << t;
    EXPECT_EQ(back.net, a.net);
    EXPECT_EQ(back.node, a.node);
  }
}

TEST(IpxAddress, ParsingRules) {
  TzeIpxAddress a;
  // A lone digit before a separator is overwritten by the next pair.
  ASSERT_TRUE(TextToIpxAddr("01020304:0A-5-BB", a));
  EXPECT_EQ(a.node[0], 0x0A);
  EXPECT_EQ(a.node[1], 0xBB);
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},
      {"0102030405:00", false},                  // five net bytes
      {"01020304:00-11-22-33-44-55-66", false},  // seven node bytes
      {"0000A1B2:00-60-8C-12-34-5G", false},     // not a hex digit
      {"10.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToIpxAddr(c.text, a), c.ok) << c.text;
}

}  // namespace
}  // namespace ze
