// The host side of the IPX emulation (see ipx_emulation.h): dotted node addresses and the
// rendezvous directory through which a broadcast finds the nodes listening on an IPX socket
// number. Like host_socket.h, this interface uses no Windows names, so its source may include the
// host's headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win::ipxhost {

// Dotted IPv4 text to an address in network byte order; false for anything else.
bool ParseDottedIpv4(const std::string& text, uint32_t* address);

// The name of an entry of the rendezvous directory, "<a.b.c.d>-<port>": the address and port in
// network byte order; false for any other name (such as an entry still being made).
bool ParseEntryName(const std::string& name, uint32_t* address, uint16_t* port);

// A datagram socket's entry in <runtime>/ipx: the file "<a.b.c.d>-<port>" (port in host order),
// held locked for as long as the entry lives. An entry whose lock is free belongs to a process that
// ended without closing its socket and is passed over.
struct Registration {
  int fd = -1;
  std::string path;
};

// Enters {address, port} (both in network byte order). 0, or -errno when the directory or file
// cannot be made.
int Register(uint32_t address, uint16_t port, Registration* registration);
// Removes the entry; an empty registration is left alone.
void Unregister(Registration* registration);
// The addresses (network byte order) of the live entries for a port (network byte order).
std::vector<uint32_t> ListenersOf(uint16_t port);

}  // namespace win::ipxhost
