/*
 * Tests the configuration reader against registry.ini files written into a fresh configuration
 * directory for each case, plus the protocol class table it relies on. Each table case builds its
 * own ScopedConfigDir, so no value leaks between cases. The override test clears the override
 * before its checks, so no later test sees it set.
 */
#include "zeclient/base/client_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/test_support.h"

namespace ze {
namespace {

constexpr char kSection[] = "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\n";

// registry.ini of the test's own configuration directory, holding the given lines of the client
// configuration key (nothing at all when lines is empty).
void WriteRegistry(const testing_support::ScopedConfigDir& dir, std::optional<std::string> lines) {
  // nullopt writes no file at all, which is different from an empty section and covers a store
  // with nothing in it.
  if (!lines) return;
  // Binary mode keeps the "\n" line ends byte for byte.
  std::ofstream out(dir.path() / "registry.ini", std::ios::binary);
  out << kSection << *lines;
}

TEST(ClientConfigTest, KeyIsTheClientConfigurationKey) {
  EXPECT_EQ(ClientConfigKey(), "\\Software\\RivozEdedi\\ZovadEzare\\Client Configuration");
}

// The trailing-blank and "TCP" cases show that matching is whole and untrimmed. A section holding
// only ServerName counts as no protocol.
TEST(ClientConfigTest, ProtocolValueChoosesTheClass) {
  struct Case {
    std::optional<std::string> registry;
    TzeProtocolType type;
    const char* name;
  } cases[] = {
      {"Protocol=tcp/ip\n", TzeProtocolType::ptTCPIP, "tcp/ip"},
      {"Protocol=TCP/IP\n", TzeProtocolType::ptTCPIP, "TCP/IP"},
      {"Protocol=ipx/Spx\n", TzeProtocolType::ptIPXSPX, "ipx/Spx"},
      {"Protocol=SINGLE USER\n", TzeProtocolType::ptSingleUser, "SINGLE USER"},
      {"Protocol=netbios\n", TzeProtocolType::ptNetBIOS, "netbios"},
      {"Protocol=TCP/IP \n", TzeProtocolType::ptSingleUser, "Single User"},
      {"Protocol=TCP\n", TzeProtocolType::ptSingleUser, "Single User"},
      {"Protocol=\n", TzeProtocolType::ptSingleUser, "Single User"},
      {"ServerName=MAIN\n", TzeProtocolType::ptSingleUser, "Single User"},
      {std::nullopt, TzeProtocolType::ptSingleUser, "Single User"},
  };
  for (const Case& c : cases) {
    testing_support::ScopedConfigDir dir;
    WriteRegistry(dir, c.registry);
    TzeProtocolClass cls = nullptr;
    // Starts non-empty, to show that every path overwrites name instead of appending to it.
    std::string name = "stale";
    GetProtocolFromConfig(cls, name);
    const std::string label = c.registry.value_or("<no registry>");
    EXPECT_EQ(cls, ProtocolClassOf(c.type)) << label;
    EXPECT_EQ(name, c.name) << label;
    // The class-only wrapper must agree with the full call on every case.
    EXPECT_EQ(GetProtocolClassFromConfig(), cls) << label;
  }
}

TEST(ClientConfigTest, OverrideWinsWithoutReadingTheRegistry) {
  testing_support::ScopedConfigDir dir;
  WriteRegistry(dir, "Protocol=TCP/IP\n");
  SetProtocolOverride(ProtocolClassOf(TzeProtocolType::ptNetBIOS));
  TzeProtocolClass cls = nullptr;
  std::string name;
  GetProtocolFromConfig(cls, name);
  // Cleared before the checks, so the last line reads the file's TCP/IP again, which shows the
  // store itself was left as written.
  SetProtocolOverride(nullptr);
  EXPECT_EQ(cls, ProtocolClassOf(TzeProtocolType::ptNetBIOS));
  EXPECT_EQ(name, "NetBIOS");
  EXPECT_EQ(GetProtocolClassFromConfig(), ProtocolClassOf(TzeProtocolType::ptTCPIP));
}

// The " MAIN " case shows that the server name keeps its blanks; only its length is cut.
TEST(ClientConfigTest, ServerNameIsCutTo63Characters) {
  struct Case {
    std::optional<std::string> registry;
    std::string expected;
  } cases[] = {
      {"ServerName=" + std::string(80, 'S') + "\n", std::string(63, 'S')},
      {"ServerName=" + std::string(63, 'T') + "\n", std::string(63, 'T')},
      {"ServerName= MAIN \n", " MAIN "},
      {"ServerName=\n", ""},
      {"Protocol=TCP/IP\n", ""},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    testing_support::ScopedConfigDir dir;
    WriteRegistry(dir, c.registry);
    EXPECT_EQ(GetServerNameFromConfig(), c.expected) << c.registry.value_or("<no registry>");
  }
}

TEST(ProtocolClassTest, ClassesHaveTheirNamesAndNoFactoryUntilATransportRegisters) {
  struct Case {
    TzeProtocolType type;
    const char* className;
    const char* displayName;
  } cases[] = {
      {TzeProtocolType::ptSingleUser, "TzeSingleUserProtocol", "Single User"},
      {TzeProtocolType::ptTCPIP, "TzeTCPIPProtocol", "TCP/IP"},
      {TzeProtocolType::ptIPXSPX, "TzeIPXSPXProtocol", "IPX/SPX"},
      {TzeProtocolType::ptNetBIOS, "TzeNetBIOSProtocol", "NetBIOS"},
  };
  for (const Case& c : cases) {
    TzeProtocolClass cls = ProtocolClassOf(c.type);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->ClassName, c.className);
    EXPECT_EQ(ProtocolDisplayName(cls), c.displayName);
    EXPECT_EQ(ProtocolTypeOf(cls), c.type);
  }
  // ptRegistry has no built-in class. A descriptor that is not from the table gets an empty name
  // and ptRegistry back.
  EXPECT_EQ(ProtocolClassOf(TzeProtocolType::ptRegistry), nullptr);
  EXPECT_EQ(ProtocolDisplayName(nullptr), "");
  TzeProtocolClassInfo foreign{"TzeOtherProtocol", "Other", nullptr};
  EXPECT_EQ(ProtocolDisplayName(&foreign), "");
  EXPECT_EQ(ProtocolTypeOf(&foreign), TzeProtocolType::ptRegistry);
  EXPECT_EQ(DefaultProtocolClass(), ProtocolClassOf(TzeProtocolType::ptSingleUser));

  TzeProtocolClass ipx = ProtocolClassOf(TzeProtocolType::ptIPXSPX);
  // A class starts with an empty Create factory.
  EXPECT_FALSE(ipx->Create);
}

}  // namespace
}  // namespace ze
