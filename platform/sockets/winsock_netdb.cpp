// Byte order, dotted addresses and the database functions (host, service and protocol look-ups).
// Their results live in storage of the calling thread until its next call of the same kind.
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets/host_socket.h"
#include "platform/sockets/socket_table.h"
#include "platform/sockets/winsock.h"

namespace win {
namespace {

// Network order is big-endian, so on a big-endian host the value is already right; otherwise the
// four bytes are reversed, 0x01020304 becoming 0x04030201. The same swap serves both directions.
uint32_t Swap32(uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

// Swaps the two bytes on little-endian hosts: 24677 is 0x6065 and comes out as 0x6560.
uint16_t Swap16(uint16_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return static_cast<uint16_t>((v << 8) | (v >> 8));
}

// Keeps the strings a result points at.
class NameList {
 public:
  // Copies the names first and only then takes pointers into the copies, so the pointers refer to
  // strings this object owns. The list ends with a null pointer, as the result structures need. A
  // later Assign replaces both vectors, so pointers handed out before it are no longer valid.
  void Assign(const std::vector<std::string>& names) {
    names_ = names;
    pointers_.clear();
    for (std::string& name : names_) pointers_.push_back(name.data());
    pointers_.push_back(nullptr);
  }
  // The array stays valid until the next Assign on this object.
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> names_;
  std::vector<char*> pointers_;
};

// Backing store for one HOSTENT. entry points into name, aliases and addressPointers, and
// addressPointers points at the four-byte arrays in addresses.
struct HostStorage {
  std::string name;
  NameList aliases;
  std::vector<std::array<char, 4>> addresses;
  std::vector<char*> addressPointers;
  HOSTENT entry;
};

struct ServiceStorage {
  std::string name;
  std::string protocol;
  NameList aliases;
  SERVENT entry;
};

struct ProtocolStorage {
  std::string name;
  NameList aliases;
  PROTOENT entry;
};

// One set per thread: a result stays valid until the same thread makes another call of the same
// kind, which refills the same storage.
thread_local HostStorage t_host;
thread_local ServiceStorage t_service;
thread_local ProtocolStorage t_protocol;
thread_local char t_dotted[16];

// Each 32-bit address is copied byte for byte as it lies in memory, so the caller reads the bytes
// in the order the lookup stored them.
HOSTENT* FillHost(const host::HostEntry& found) {
  HostStorage& s = t_host;
  s.name = found.name;
  s.aliases.Assign(found.aliases);
  s.addresses.clear();
  for (uint32_t address : found.addresses) {
    std::array<char, 4> bytes;
    std::memcpy(bytes.data(), &address, 4);
    s.addresses.push_back(bytes);
  }
  // Pointers are taken only after every address has been pushed. A push_back that reallocates
  // would move the arrays and leave earlier pointers dangling.
  s.addressPointers.clear();
  for (auto& bytes : s.addresses) s.addressPointers.push_back(bytes.data());
  s.addressPointers.push_back(nullptr);
  s.entry.h_name = s.name.data();
  s.entry.h_aliases = s.aliases.data();
  s.entry.h_addrtype = AF_INET;
  s.entry.h_length = 4;
  s.entry.h_addr_list = s.addressPointers.data();
  return &s.entry;
}

// Any error without its own case maps to WSANO_RECOVERY.
int LookupFailure(host::LookupError error) {
  switch (error) {
    case host::LookupError::kNotFound: return WSAHOST_NOT_FOUND;
    case host::LookupError::kTryAgain: return WSATRY_AGAIN;
    case host::LookupError::kNoData: return WSANO_DATA;
    default: return WSANO_RECOVERY;
  }
}

SERVENT* FillService(const host::ServiceEntry& found) {
  ServiceStorage& s = t_service;
  s.name = found.name;
  s.protocol = found.protocol;
  s.aliases.Assign(found.aliases);
  s.entry.s_name = s.name.data();
  s.entry.s_aliases = s.aliases.data();
  s.entry.s_port = static_cast<short>(found.port);
  s.entry.s_proto = s.protocol.data();
  return &s.entry;
}

PROTOENT* FillProtocol(const host::ProtocolEntry& found) {
  ProtocolStorage& s = t_protocol;
  s.name = found.name;
  s.aliases.Assign(found.aliases);
  s.entry.p_name = s.name.data();
  s.entry.p_aliases = s.aliases.data();
  s.entry.p_proto = static_cast<short>(found.number);
  return &s.entry;
}

// A database call made before WSAStartup, or after the last WSACleanup, fails with
// WSANOTINITIALISED and leaves the thread's storage untouched.
bool RequireStarted() {
  if (wsock::Started()) return true;
  WSASetLastError(WSANOTINITIALISED);
  return false;
}

// One part of a dotted address: decimal, octal (leading 0) or hexadecimal (0x).
bool ParsePart(const char*& p, uint64_t* value) {
  // A leading 0 selects octal and 0x or 0X hexadecimal, so a lone "0" reads as octal zero. On
  // success p is left on the first character after the digits.
  int base = 10;
  if (*p == '0') {
    base = 8;
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;
      // "0x" with no hex digit after it is refused rather than read as zero.
      if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    }
  }
  if (!std::isdigit(static_cast<unsigned char>(*p)) &&
      !(base == 16 && std::isxdigit(static_cast<unsigned char>(*p)))) {
    return false;
  }
  uint64_t result = 0;
  for (;; ++p) {
    int digit;
    const char c = *p;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    // A digit at or above the base fails the part, so "08" is refused because 8 is not an octal
    // digit.
    if (digit >= base) return false;
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Each part may fill at most 32 bits. Checking after every digit means the accumulator is at
    // most 0xFFFFFFFF before the next multiply by 16 or less, so the 64-bit value cannot overflow.
    if (result > 0xFFFFFFFFull) return false;
  }
  *value = result;
  return true;
}

}  // namespace

u_long htonl(u_long hostlong) { return Swap32(hostlong); }
u_short htons(u_short hostshort) { return Swap16(hostshort); }
u_long ntohl(u_long netlong) { return Swap32(netlong); }
u_short ntohs(u_short netshort) { return Swap16(netshort); }

// The forms a.b.c.d, a.b.c (c fills 16 bits), a.b (b fills 24 bits) and a (32 bits), each part
// decimal, octal or hexadecimal; trailing blanks are allowed. INADDR_NONE for anything else.
u_long inet_addr(const char* cp) {
  if (cp == nullptr) return INADDR_NONE;
  const char* p = cp;
  uint64_t parts[4];
  int count = 0;
  for (;;) {
    // A fifth part, an empty part as in "1.2.3." or "1..2", and text that does not start with a
    // digit all end here as INADDR_NONE.
    if (count == 4 || !ParsePart(p, &parts[count])) return INADDR_NONE;
    ++count;
    if (*p != '.') break;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  // Only blanks and tabs may follow the last part; "host.name" already failed at its first
  // character.
  if (*p != '\0') return INADDR_NONE;
  uint64_t value = 0;
  // The last part fills all the bits left over. "0x7f.1" gives (0x7F << 24) | 1 = 0x7F000001, and
  // "127.1.2" gives 0x7F000000 | (1 << 16) | 2 = 0x7F010002. A single part such as 3232235777 is
  // taken whole as 0xC0A80101.
  switch (count) {
    case 1:
      value = parts[0];
      break;
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return INADDR_NONE;
      value = (parts[0] << 24) | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return INADDR_NONE;
      value = (parts[0] << 24) | (parts[1] << 16) | parts[2];
      break;
    default:
      for (int i = 0; i < 4; ++i) {
        if (parts[i] > 0xFF) return INADDR_NONE;
      }
      value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
      break;
  }
  return htonl(static_cast<u_long>(value));
}

// S_addr is in network order, so its first byte in memory is the first dotted part. The text lives
// in t_dotted and is overwritten by the same thread's next call.
char* inet_ntoa(IN_ADDR in) {
  unsigned char bytes[4];
  std::memcpy(bytes, &in.S_addr, 4);
  std::snprintf(t_dotted, sizeof t_dotted, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return t_dotted;
}

HOSTENT* gethostbyname(const char* name) {
  if (!RequireStarted()) return nullptr;
  // The null check comes after the start-up check, so before WSAStartup a null name reports
  // WSANOTINITIALISED rather than WSAEFAULT.
  if (name == nullptr) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  host::HostEntry found;
  host::LookupError error = host::LookupHostByName(name, &found);
  if (error != host::LookupError::kNone) {
    WSASetLastError(LookupFailure(error));
    return nullptr;
  }
  return FillHost(found);
}

HOSTENT* gethostbyaddr(const char* addr, int len, int type) {
  if (!RequireStarted()) return nullptr;
  // Only the first four bytes are read: a shorter length is refused, and in a longer one the rest
  // is ignored.
  if (addr == nullptr || len < 4) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return nullptr;
  }
  uint32_t address;
  std::memcpy(&address, addr, 4);
  host::HostEntry found;
  host::LookupError error = host::LookupHostByAddress(address, &found);
  if (error != host::LookupError::kNone) {
    WSASetLastError(LookupFailure(error));
    return nullptr;
  }
  return FillHost(found);
}

// The name must fit with its terminating zero: a three-letter name needs namelen of at least 4.
// Otherwise the call fails with WSAEFAULT and leaves the buffer untouched.
int gethostname(char* name, int namelen) {
  if (!RequireStarted()) return SOCKET_ERROR;
  std::string hostName;
  if (name == nullptr || namelen <= 0) return wsock::Fail(WSAEFAULT);
  int rc = host::GetHostName(&hostName);
  // A negative result is an errno with its sign flipped, translated here to the Windows number.
  if (rc < 0) return wsock::Fail(wsock::WsaFromErrno(-rc));
  if (hostName.size() + 1 > static_cast<size_t>(namelen)) return wsock::Fail(WSAEFAULT);
  std::memcpy(name, hostName.c_str(), hostName.size() + 1);
  return 0;
}

SERVENT* getservbyname(const char* name, const char* proto) {
  if (!RequireStarted()) return nullptr;
  host::ServiceEntry found;
  // A null name and a name not found both give WSANO_DATA.
  if (name == nullptr || !host::LookupServiceByName(name, proto, &found)) {
    WSASetLastError(WSANO_DATA);
    return nullptr;
  }
  return FillService(found);
}

SERVENT* getservbyport(int port, const char* proto) {
  if (!RequireStarted()) return nullptr;
  host::ServiceEntry found;
  // The port is cut to 16 bits before the lookup.
  if (!host::LookupServiceByPort(static_cast<uint16_t>(port), proto, &found)) {
    WSASetLastError(WSANO_DATA);
    return nullptr;
  }
  return FillService(found);
}

PROTOENT* getprotobyname(const char* name) {
  if (!RequireStarted()) return nullptr;
  host::ProtocolEntry found;
  if (name == nullptr || !host::LookupProtocolByName(name, &found)) {
    WSASetLastError(WSANO_DATA);
    return nullptr;
  }
  return FillProtocol(found);
}

PROTOENT* getprotobynumber(int number) {
  if (!RequireStarted()) return nullptr;
  host::ProtocolEntry found;
  if (!host::LookupProtocolByNumber(number, &found)) {
    WSASetLastError(WSANO_DATA);
    return nullptr;
  }
  return FillProtocol(found);
}

}  // namespace win
