/*
 * Checks that ParseCommandLine and ApplyCommandLine together carry each switch into ServerOptions.
 * It also checks that options are left untouched when nothing is given, and that malformed input
 * is refused with std::invalid_argument.
 */
#include "server/command_line.h"

#include <gtest/gtest.h>

namespace zesrv {
namespace {

// Gives every switch once. configDir is not an option, so it is checked on the parsed line; the
// rest are checked on the options after ApplyCommandLine.
TEST(CommandLine, SwitchesOverrideTheSettings) {
  const CommandLine line = ParseCommandLine(
      {"--config", "/tmp/c", "--address", "127.0.0.7", "--name", "TESTE", "--version", "15599",
       "--no-password-mix", "--keep-alive", "200,50,3", "--refuse-login", "--silent-after-login",
       "--packet-size", "25", "--batch-replies", "--test-requests", "--transports", "NetBIOS",
       "--lock-check", "250"});
  EXPECT_EQ(line.configDir, "/tmp/c");
  ServerOptions options;
  ApplyCommandLine(line, options);
  EXPECT_EQ(options.address, "127.0.0.7");
  EXPECT_EQ(options.name, "TESTE");
  EXPECT_EQ(options.version, 15599u);
  EXPECT_FALSE(options.passwordMix);
  EXPECT_EQ(options.keepAliveInterval, 200);
  EXPECT_EQ(options.keepAliveSweepPeriod, 50);
  EXPECT_EQ(options.keepAliveMaxUnanswered, 3);
  EXPECT_TRUE(options.refuseLogin);
  EXPECT_TRUE(options.silentAfterLogin);
  EXPECT_EQ(options.packetSize, 25u);
  EXPECT_TRUE(options.batchReplies);
  EXPECT_TRUE(options.testRequests);
  EXPECT_EQ(options.transports, std::vector<ServerTransport>{ServerTransport::kNetBIOS});
  EXPECT_EQ(options.lockCheckMs, 250u);
}

// An empty line overrides nothing: the preset address survives and passwordMix keeps its default
// of true.
TEST(CommandLine, NothingGivenChangesNothing) {
  ServerOptions options;
  options.address = "127.0.0.3";
  ApplyCommandLine(ParseCommandLine({}), options);
  EXPECT_EQ(options.address, "127.0.0.3");
  EXPECT_TRUE(options.passwordMix);
}

// One case per rule: an unknown option, a missing value, a non-number, a value just outside a
// range, and keep-alive lists with too few, too many, zero or empty parts. It also covers an
// unknown transport name.
TEST(CommandLine, BadArgumentsAreRefused) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},         {"--address"},           {"--version", "x"},
      {"--version", "-1"},      {"--packet-size", "24"}, {"--packet-size", "65537"},
      {"--keep-alive", "1,2"},  {"--keep-alive", "1,2,3,4"}, {"--keep-alive", "0,2,3"},
      {"--keep-alive", "1,,3"},  {"--transports", "TCP/IP,Token Ring"}, {"--transports"},
      {"--lock-check", "0"},    {"--lock-check", "3600001"},
  };
  for (const auto& args : bad) {
    // Labels a failure with the case's first one or two arguments.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_THROW(ParseCommandLine(args), std::invalid_argument);
  }
}

}  // namespace
}  // namespace zesrv
