/*
 * Checks splitting on table cases (plain, address only, empty name, a second '@' kept in the
 * address, empty text), the 31-character cut of each part, and joining back.
 */
#include "zeclient/transport/server_name.h"

#include <gtest/gtest.h>

namespace ze {
namespace {

TEST(ServerName, SplitsAtTheFirstAt) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  } cases[] = {
      {"ALPHA@10.0.0.1", "ALPHA", "10.0.0.1"},
      {"10.0.0.1", "10.0.0.1", "10.0.0.1"},
      {"@10.0.0.1", "", "10.0.0.1"},
      {"A@B@C", "A", "B@C"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string name, address;
    SplitServerName(c.text, name, address);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

TEST(ServerName, CutsEachPartTo31) {
  const std::string longName(40, 'N'), longAddr(40, 'a');
  std::string name, address;
  SplitServerName(longName + "@" + longAddr, name, address);
  EXPECT_EQ(name, std::string(31, 'N'));
  EXPECT_EQ(address, std::string(31, 'a'));
  // Without '@' the address is the already cut name, so both read 31 'N'.
  SplitServerName(longName, name, address);
  EXPECT_EQ(name, std::string(31, 'N'));
  EXPECT_EQ(address, std::string(31, 'N'));
}

TEST(ServerName, JoinShowsEqualPartsOnceAndSplitsBack) {
  EXPECT_EQ(JoinServerName("SRV", "SRV"), "SRV");
  EXPECT_EQ(JoinServerName("SRV", "srv"), "SRV@srv");  // case matters
  const std::string joined = JoinServerName("ZE1", "127.0.0.5");
  EXPECT_EQ(joined, "ZE1@127.0.0.5");
  std::string name, address;
  // Split undoes Join here because neither part exceeds 31 characters and the name holds no '@'.
  SplitServerName(joined, name, address);
  EXPECT_EQ(name, "ZE1");
  EXPECT_EQ(address, "127.0.0.5");
}

}  // namespace
}  // namespace ze
