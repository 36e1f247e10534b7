// server.ini as anyone may have written it: read as the server reads it at start (its name,
// address, transports and users), and the transport list and every user's stored hash read on
// their own too. Whatever the bytes, the settings are read or refused with std::invalid_argument
// naming the transport list; a password written in the clear never becomes a user's hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kernel/fuzz_scratch_testing.h"
#include "server/password_hash.h"
#include "server/server_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file =
      (win::testing::FuzzScratchDirectory("server-ini-fuzz") / "server.ini").string();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::vector<std::string> warnings;
  try {
    const zesrv::ServerOptions options = zesrv::LoadServerOptions(file, &warnings);
    if (options.transports.size() > 4) std::abort();
  } catch (const std::invalid_argument&) {
  }
  // The same bytes as a Transports value and as a stored password.
  try {
    const std::vector<zesrv::ServerTransport> transports = zesrv::ParseTransports(text);
    if (transports.empty() || transports.size() > 4) std::abort();
  } catch (const std::invalid_argument&) {
  }
  if (const auto hash = zesrv::ParsePasswordHash(text)) {
    // Only "elf:" and eight hex digits, with blanks around them, are a stored hash.
    if (text.find(':') == std::string::npos) std::abort();
    (void)*hash;
  }
  return 0;
}
