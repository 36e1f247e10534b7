// Packets from a client, read by the wire core: any bytes must end in a reply, a dropped packet
// or a hang-up, never a crash or a read outside the packet.
//
// Input: one flag byte, then messages, each a little-endian u16 length and that many bytes.
//   flag bit 0  log in first (the messages then travel scrambled with the session's key)
//   flag bit 1  the transport needs acknowledgements
//   flag bit 2  batch replies
//   flag bit 3  set each message's packet length field to its size, so most reach the parser
#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/test_requests.h"
#include "server/wire_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  zesrv::ServerOptions options;
  options.users.Add("ADMIN", ze::ElfHash(std::string("secret")));
  options.testRequests = true;
  // Diagnostic replies of many megabytes would take the fuzzer's time without reaching more code.
  options.testReplyLimit = 64 * 1024;
  options.batchReplies = (flags & 4) != 0;
  options.packetSize = 200;
  zesrv::WireStats stats;
  zesrv::testing::RecordingLink link;
  link.needsAck = (flags & 2) != 0;
  link.maxMsgSize = 4096;
  zesrv::WireCore core(options, link, stats);
  link.core = &core;
  constexpr uint32_t kConnection = 1;
  core.Connected(kConnection);
  zesrv::testing::WireClient client(core, link, kConnection);
  if (flags & 1) client.Login("ADMIN", "secret");

  size_t at = 1;
  while (at + 2 <= size) {
    const size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    const size_t n = length < size - at ? length : size - at;
    std::vector<uint8_t> message(data + at, data + at + n);
    at += n;
    if ((flags & 8) && message.size() >= 8) ze::StoreU32(message.data() + 4,
                                                        static_cast<uint32_t>(message.size()));
    client.SendRaw(message);
    while (client.Take()) {
    }
    link.sent.clear();
  }
  return 0;
}
