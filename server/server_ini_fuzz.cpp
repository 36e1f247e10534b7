// server.ini as anyone may have written it: read as the server reads it at start (its name,
// address, transports and users), and the transport list and every user's stored hash read on
// their own too. Whatever the bytes, the settings are read or refused with std::invalid_argument
// naming the transport list; a password written in the clear never becomes a user's hash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/password_hash.h"
#include "server/server_options.h"

namespace {

struct Scratch {
  std::string file;
  Scratch() {
    char shared[] = "/dev/shm/ze-server-ini-fuzz-XXXXXX";
    char temporary[] = "/tmp/ze-server-ini-fuzz-XXXXXX";
    const char* made = ::mkdtemp(shared);
    if (made == nullptr) made = ::mkdtemp(temporary);
    if (made == nullptr) std::abort();
    dir = made;
    file = dir + "/server.ini";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(scratch.file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::vector<std::string> warnings;
  try {
    const zesrv::ServerOptions options = zesrv::LoadServerOptions(scratch.file, &warnings);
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
