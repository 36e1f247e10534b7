/*
 * Turns zesrv's argument list into a CommandLine and lays it over the ServerOptions read from the
 * settings file. ParseCommandLine reads the arguments left to right. Where an option wants a value
 * it takes the next argument, and it checks numbers through Number and KeepAlive. It throws
 * std::invalid_argument at the first bad or unknown argument. Only options actually given are
 * recorded, as set optionals or true flags, so ApplyCommandLine, run after the settings are
 * loaded, changes only those.
 */
#include "server/command_line.h"

#include <charconv>
#include <stdexcept>

#include "zeclient/transport/packet.h"

namespace zesrv {
namespace {

// The largest packet any transport carries.
constexpr uint32_t kLargestPacket = 65536;

// Parses the whole text as a base-10 integer in [low, high], both ends included, else throws
// naming the option and its range. from_chars takes no leading space or '+', and fails on empty
// text. The ptr != end test refuses trailing characters such as "12x". Example: --version "-1"
// parses to -1, which is below low 0, so it throws "--version wants a number from 0 to
// 4294967295".
int64_t Number(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < low || value > high) {
    throw std::invalid_argument(option + " wants a number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

// Splits text into exactly three comma-separated numbers, each from 1 to 3600000.
std::array<int32_t, 3> KeepAlive(const std::string& option, const std::string& text) {
  std::array<int32_t, 3> values{};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',', start);
    // The first two parts must end at a comma and the last must not. For "1,2" the second search
    // finds no comma and throws; for "1,2,3,4" the third search finds one and throws.
    if ((i < 2) != (comma != std::string::npos))
      throw std::invalid_argument(option + " wants INTERVAL,SWEEP,LIMIT, not \"" + text + "\"");
    // The last part runs to the end of text. An empty part, as in "1,,3", fails in Number.
    const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
    values[i] = static_cast<int32_t>(Number(option, part, 1, 3600000));
    start = comma + 1;
  }
  return values;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the argument after the option and moves i past it, so the loop resumes after the
    // value. An option that comes last has no value and throws.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " wants a value");
      return args[++i];
    };
    if (arg == "--config") {
      line.configDir = value();
    } else if (arg == "--address") {
      line.address = value();
    } else if (arg == "--name") {
      line.name = value();
    } else if (arg == "--transports") {
      // Rethrows errors from ParseTransports with the option name in front.
      try {
        line.transports = ParseTransports(value());
      } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(arg + ": " + e.what());
      }
    } else if (arg == "--version") {
      line.version = static_cast<uint32_t>(Number(arg, value(), 0, UINT32_MAX));
    } else if (arg == "--no-password-mix") {
      line.noPasswordMix = true;
    } else if (arg == "--keep-alive") {
      line.keepAlive = KeepAlive(arg, value());
    } else if (arg == "--refuse-login") {
      line.refuseLogin = true;
    } else if (arg == "--silent-after-login") {
      line.silentAfterLogin = true;
    } else if (arg == "--packet-size") {
      // The smallest size is the packet header plus one byte; the largest is kLargestPacket.
      line.packetSize =
          static_cast<uint32_t>(Number(arg, value(), ze::kPacketHeaderSize + 1, kLargestPacket));
    } else if (arg == "--batch-replies") {
      line.batchReplies = true;
    } else if (arg == "--test-requests") {
      line.testRequests = true;
    } else if (arg == "--lock-check") {
      line.lockCheckMs = static_cast<uint32_t>(Number(arg, value(), 1, 3600000));
    } else if (arg == "--hash-password") {
      line.hashPassword = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only a flag is set here: arguments after it are still parsed, and an unknown one still
      // throws.
      line.help = true;
    } else {
      throw std::invalid_argument("unknown option \"" + arg + "\"");
    }
  }
  return line;
}

// Copies only what the line set. Flags can only switch a behaviour on, or passwordMix off.
// configDir, hashPassword and help are not options and are left to the caller.
void ApplyCommandLine(const CommandLine& line, ServerOptions& options) {
  if (line.address) options.address = *line.address;
  if (line.name) options.name = *line.name;
  if (line.transports) options.transports = *line.transports;
  if (line.version) options.version = *line.version;
  if (line.noPasswordMix) options.passwordMix = false;
  if (line.keepAlive) {
    options.keepAliveInterval = (*line.keepAlive)[0];
    options.keepAliveSweepPeriod = (*line.keepAlive)[1];
    options.keepAliveMaxUnanswered = (*line.keepAlive)[2];
  }
  if (line.refuseLogin) options.refuseLogin = true;
  if (line.silentAfterLogin) options.silentAfterLogin = true;
  if (line.packetSize) options.packetSize = *line.packetSize;
  if (line.batchReplies) options.batchReplies = true;
  if (line.testRequests) options.testRequests = true;
  if (line.lockCheckMs) options.lockCheckMs = *line.lockCheckMs;
}

// The defaults in parentheses are fixed text; nothing here reads them from ServerOptions.
std::string Usage() {
  return "usage: zesrv [--config DIR] [--address A.B.C.D] [--name NAME] [--transports LIST]\n"
         "             [test switches]\n"
         "       zesrv --hash-password     reads a password from standard input and prints the\n"
         "                                 value to store for it in [Users] of server.ini\n"
         "\n"
         "  --config DIR        the configuration directory (else $ZE_CONFIG_DIR, else\n"
         "                      ~/.config/zovadezare); settings in DIR/server.ini\n"
         "  --address A.B.C.D   where to listen (default: [Server] Address, else 127.0.0.1)\n"
         "  --name NAME         the name discovery answers give (default: [Server] Name)\n"
         "  --transports LIST   the transports to serve on, comma-separated, from TCP/IP,\n"
         "                      NetBIOS, Single User, IPX/SPX (default: [Server] Transports,\n"
         "                      else every one this build offers)\n"
         "\n"
         "test switches:\n"
         "  --version N                 the server version the login reply reports (15600)\n"
         "  --no-password-mix           the seed is used without the password (the password\n"
         "                              is then not checked: it never reaches the server)\n"
         "  --keep-alive I,S,L          keep-alive interval and sweep period in ms, and the\n"
         "                              unanswered limit (5000,2500,5)\n"
         "  --refuse-login              refuse every login with 0x2734\n"
         "  --silent-after-login        once a login has passed, answer nothing, not even\n"
         "                              keep-alives\n"
         "  --packet-size N             cut replies into packets of at most N bytes\n"
         "  --batch-replies             send every reply after the login inside a batch\n"
         "  --test-requests             answer the diagnostic requests 0xFF01-0xFF03\n"
         "  --lock-check MS             look at the data directory's lock file this often\n"
         "                              (60000), besides at each new connection\n"
         "\n"
         "zesrv prints \"zesrv listening on ADDRESS as NAME\" once it serves, and stops on\n"
         "SIGINT or SIGTERM. It stops at once, with status 1, when its data directory's lock\n"
         "file is deleted or replaced (another server may have the directory then).\n";
}

}  // namespace zesrv
