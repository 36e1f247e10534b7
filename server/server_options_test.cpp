/*
 * Checks the settings reader against its rules: the stored password form, the defaults of a
 * missing file, users taken only as stored hashes, and transport lists parsed or refused, both
 * directly and through a server.ini written into a temporary directory.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/testing/test_support.h"
#include "server/password_hash.h"
#include "zeclient/base/elf_hash.h"

namespace zesrv {
namespace {

TEST(PasswordHash, StoredFormRoundTripsAndNothingElseIsTaken) {
  EXPECT_EQ(FormatPasswordHash("abc"), "elf:00006783");
  EXPECT_EQ(ParsePasswordHash(FormatPasswordHash("ezare")), ze::ElfHash(std::string("ezare")));
  // The prefix is read without regard to case, the hex digits in either case, and blanks around
  // the value are ignored.
  EXPECT_EQ(ParsePasswordHash("  ELF:0a0B0c0D "), 0x0A0B0C0Du);
  // Refused: no prefix, a prefix with no digits, seven or nine digits, a non-hex digit, another
  // prefix, and digits with no prefix.
  for (const char* bad : {"", "secret", "elf:", "elf:1234567", "elf:123456789", "elf:1234567G",
                          "sha:00006783", "00006783xxxx"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePasswordHash(bad));
  }
}

TEST(ServerOptions, MissingFileGivesDefaultsAndTheDemoUser) {
  testing_support::TempDir dir;
  std::vector<std::string> warnings;
  const ServerOptions options = LoadServerOptions((dir / "server.ini").string(), &warnings);
  EXPECT_EQ(options.name, "ZESERVER");
  EXPECT_EQ(options.address, "127.0.0.1");
  // Found by the lower-case name because UserTable upper-cases a-z in its keys.
  EXPECT_EQ(options.users.Find("admin"), ze::ElfHash(std::string("ezare")));
  EXPECT_EQ(options.users.Count(), 1u);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(options.passwordMix);
  EXPECT_EQ(options.version, 15600u);
}

TEST(ServerOptions, UsersComeFromTheFileAndClearPasswordsAreLeftOut) {
  testing_support::TempDir dir;
  const auto file = dir / "server.ini";
  {
    std::ofstream out(file);
    out << "[Server]\nName=CONTAB\nAddress=127.0.0.9\n"
        << "[Users]\nMaria=" << FormatPasswordHash("s3nha") << "\nJoao=plaintext\n";
  }
  std::vector<std::string> warnings;
  const ServerOptions options = LoadServerOptions(file.string(), &warnings);
  EXPECT_EQ(options.name, "CONTAB");
  EXPECT_EQ(options.address, "127.0.0.9");
  EXPECT_EQ(options.users.Find("MARIA"), ze::ElfHash(std::string("s3nha")));
  // Joao's value is not elf: with eight hex digits, so he is left out and is the one warning.
  EXPECT_FALSE(options.users.Find("Joao"));
  EXPECT_FALSE(options.users.Find("ADMIN"));  // the file's users replace the demo user
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Joao"), std::string::npos);
  EXPECT_EQ(warnings[0].find("plaintext"), std::string::npos) << "never echo a password";
}

TEST(ServerOptions, TransportListsAreReadByNameAndBadOnesRefused) {
  using T = ServerTransport;
  const struct {
    const char* text;
    std::vector<T> transports;
  } good[] = {
      {"TCP/IP", {T::kTcpIp}},
      {" netbios ,tcp/ip", {T::kNetBIOS, T::kTcpIp}},
      {"NetBIOS, NETBIOS", {T::kNetBIOS}},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTransports(c.text), c.transports);
  }
  // "" and " " trim to an empty name, the trailing and leading commas leave an empty piece, "TCP"
  // is only part of a name, and ';' is no separator, so "TCP/IP;NetBIOS" is one unknown name.
  for (const char* bad : {"", " ", "TCP/IP,", ",NetBIOS", "Token Ring", "TCP", "TCP/IP;NetBIOS"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseTransports(bad), std::invalid_argument);
  }
  // Every name the settings know reads back as itself, or is refused as not built in.
  for (const T t : {T::kTcpIp, T::kNetBIOS, T::kSingleUser, T::kIpxSpx}) {
    const auto available = AvailableTransports();
    if (std::find(available.begin(), available.end(), t) != available.end()) {
      EXPECT_EQ(ParseTransports(TransportName(t)), std::vector<T>{t});
    } else {
      EXPECT_THROW(ParseTransports(TransportName(t)), std::invalid_argument);
    }
  }
}

TEST(ServerOptions, TransportsComeFromTheFileAndABadListStopsTheLoad) {
  testing_support::TempDir dir;
  const auto file = dir / "server.ini";
  std::vector<std::string> warnings;
  EXPECT_TRUE(LoadServerOptions(file.string(), &warnings).transports.empty());  // every one
  // The temporary stream is flushed and closed at the end of the statement, so the load that
  // follows reads the new file.
  std::ofstream(file) << "[Server]\nTransports=NetBIOS\n";
  EXPECT_EQ(LoadServerOptions(file.string(), &warnings).transports,
            std::vector<ServerTransport>{ServerTransport::kNetBIOS});
  std::ofstream(file) << "[Server]\nTransports=NetBIOS, Carrier Pigeon\n";
  try {
    LoadServerOptions(file.string(), &warnings);
    FAIL() << "an unknown transport was taken";
  } catch (const std::invalid_argument& e) {
    // The bad name survives the "[Server] Transports: " prefix that LoadServerOptions adds.
    EXPECT_NE(std::string(e.what()).find("Carrier Pigeon"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zesrv
