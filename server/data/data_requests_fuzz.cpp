// Database requests from a client, answered against a scratch database: any bytes must end in
// exactly one reply each (with no data when it refuses), never a crash or a read outside the
// request.
//
// Input: requests one after another, each a selector byte, a little-endian u16 length and that
// many body bytes. The selector's low 6 bits pick the request id from the list below; bit 6 puts
// the last database id the server answered at the body's offset 0, bit 7 the last cursor id (so
// that requests reach open databases and cursors whatever ids this run hands out).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/data/data_requests.h"

namespace {

constexpr uint32_t kIds[] = {
    0x200, 0x201, 0x102, 0x104, 0x105, 0x101, 0x103, 0x513, 0x514, 0x515, 0x516, 0x518,
    0x519, 0x51A, 0x303, 0x400, 0x401, 0x500, 0x510, 0x511, 0x512, 0x517, 0x600, 0x602,
    0x603, 0x604, 0x605, 0x608, 0x700, 0x701, 0x702, 0x703, 0x704, 0x705, 0x706, 0x707,
    0x708, 0x709, 0x70A, 0x70B, 0x70C, 0x800, 0x801, 0x802, 0x803, 0x804, 0x805, 0x806,
    0x807, 0x808,
};

struct Scratch {
  std::filesystem::path root;
  Scratch() {
    char name[] = "/dev/shm/ze-requests-fuzz-XXXXXX";
    char fallback[] = "/tmp/ze-requests-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    root = made ? made : ::mkdtemp(fallback);
    std::filesystem::create_directories(root / "drive" / "DADOS");
    std::ofstream(root / "platform.ini") << "[Drives]\nC=" << (root / "drive").string() << "\n";
    ::setenv("ZE_CONFIG_DIR", root.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void Clear() {
    std::error_code ec;
    std::filesystem::remove_all(root / "drive" / "DADOS", ec);
    std::filesystem::create_directories(root / "drive" / "DADOS", ec);
    std::filesystem::remove(root / "data" / "aliases.ini", ec);
  }
};

void Put32(std::vector<uint8_t>& body, uint32_t v) {
  if (body.size() < 4) body.resize(4);
  for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  uint32_t database = 0, cursor = 0;
  {
    std::shared_ptr<void> connection;
    const std::function<void(const std::string&)> log;
    size_t at = 0;
    while (at + 3 <= size) {
      const uint8_t selector = data[at];
      const size_t length = data[at + 1] | (data[at + 2] << 8);
      at += 3;
      const size_t n = std::min(length, size - at);
      std::vector<uint8_t> body(data + at, data + at + n);
      at += n;
      const uint32_t id = kIds[(selector & 0x3F) % std::size(kIds)];
      if (selector & 0x40) Put32(body, database);
      if (selector & 0x80) Put32(body, cursor);
      const auto reply = zesrv::data::AnswerDataRequest(connection, id, body, log);
      if (!reply) abort();                                 // every id here is answered
      if (reply->errorCode != 0 && !reply->data.empty()) abort();  // refusals carry no data
      if (reply->errorCode == 0 && reply->data.size() >= 4) {
        const uint32_t value = reply->data[0] | (reply->data[1] << 8) | (reply->data[2] << 16) |
                               (static_cast<uint32_t>(reply->data[3]) << 24);
        if (id == 0x105) database = value;
        if (id == 0x500 || id == 0x70A) cursor = value;
      }
    }
  }
  scratch.Clear();
  return 0;
}
