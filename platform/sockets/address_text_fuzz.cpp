// Address texts from outside: what a program hands to inet_addr (a server's address from its
// settings, in any of the dotted forms) and the names of the IPX rendezvous directory's entries,
// which other processes make. Whatever the text, an address read back from its dotted form is the
// same address, and an entry name that is taken names the address and port it spells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sockets/ipx_host.h"
#include "platform/sockets/winsock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const win::u_long address = win::inet_addr(text.c_str());
  if (address != win::INADDR_NONE) {
    win::IN_ADDR in{};
    in.S_addr = address;
    const char* dotted = win::inet_ntoa(in);
    if (dotted == nullptr || win::inet_addr(dotted) != address) std::abort();
  }

  uint32_t entryAddress = 0;
  uint16_t port = 0;
  if (win::ipxhost::ParseEntryName(text, &entryAddress, &port)) {
    // Both in network byte order: the bytes as they stand in memory are the dotted parts.
    const auto* a = reinterpret_cast<const uint8_t*>(&entryAddress);
    const auto* p = reinterpret_cast<const uint8_t*>(&port);
    const std::string name = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                             std::to_string(a[2]) + "." + std::to_string(a[3]) + "-" +
                             std::to_string(p[0] * 256 + p[1]);
    uint32_t again = 0;
    uint16_t againPort = 0;
    if (port == 0 || !win::ipxhost::ParseEntryName(name, &again, &againPort) ||
        again != entryAddress || againPort != port)
      std::abort();
  }
  return 0;
}
