/*
 * Checks the discovery wire format end to end: a server answer built by MakeServerAnswer parses
 * back to the same name and address, names longer than 31 characters come back cut to 31, and a
 * find-servers datagram is recognised only at its full length. The second test feeds cut or
 * altered copies of a good answer and expects each one refused, with the name output left as it
 * was.
 */
#include "zeclient/transport/discovery.h"

#include <gtest/gtest.h>

namespace ze {
namespace {

TEST(Discovery, AnswerRoundTripsAndCutsTo31) {
  const auto answer = MakeServerAnswer("ZESERVER", "127.0.0.9");
  ASSERT_EQ(answer.size(), kServerAnswerSize);
  std::string name, address;
  ASSERT_TRUE(ParseServerAnswer(answer.data(), answer.size(), name, address));
  EXPECT_EQ(name, "ZESERVER");
  EXPECT_EQ(address, "127.0.0.9");

  // A 40-character name cannot fit the name field, so the answer carries only its first 31
  // characters.
  const auto longer = MakeServerAnswer(std::string(40, 'N'), "a");
  ASSERT_TRUE(ParseServerAnswer(longer.data(), longer.size(), name, address));
  EXPECT_EQ(name, std::string(31, 'N'));

  const auto find = MakeFindServers();
  EXPECT_TRUE(IsFindServers(find.data(), find.size()));
  EXPECT_FALSE(IsFindServers(find.data(), 3));
}

TEST(Discovery, MalformedAnswersAreRefused) {
  const auto good = MakeServerAnswer("SRV", "10.1.2.3");
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  // Layout the cases rely on: byte 0 holds the message id, byte 4 the name length with up to 31
  // name bytes after it (4 + 1 + 31 = 36), and byte 36 the address length with the address text
  // from 37.
  cases.push_back({"id only", std::vector<uint8_t>(good.begin(), good.begin() + 4)});
  cases.push_back({"address field missing", std::vector<uint8_t>(good.begin(), good.begin() + 36)});
  // The address needs 1 + 8 bytes from offset 36.
  cases.push_back({"address cut short", std::vector<uint8_t>(good.begin(), good.begin() + 44)});
  auto wrongId = good;
  wrongId[0] = 6;
  cases.push_back({"not an answer", wrongId});
  auto nameTooLong = good;
  nameTooLong[4] = 200;
  cases.push_back({"name length past its field", nameTooLong});
  auto addressPastEnd = std::vector<uint8_t>(good.begin(), good.begin() + 40);
  // An address length of 31 asks for bytes 37 to 67, but the datagram ends at 40.
  addressPastEnd[36] = 31;
  cases.push_back({"address length past the datagram", addressPastEnd});
  for (const Case& c : cases) {
    std::string name = "unchanged", address = "unchanged";
    EXPECT_FALSE(ParseServerAnswer(c.data.data(), c.data.size(), name, address)) << c.what;
    EXPECT_EQ(name, "unchanged") << c.what;
  }
  // Trailing field bytes are not needed once the address text ends.
  std::string name, address;
  EXPECT_TRUE(ParseServerAnswer(good.data(), 45, name, address));
  EXPECT_EQ(address, "10.1.2.3");
}

}  // namespace
}  // namespace ze
