/*
 * Builds and reads the discovery datagrams: a 4-byte find request and a server answer that holds
 * two length-prefixed strings in fixed fields. Parsing checks every read against the datagram's
 * length and fills its outputs only when both fields read correctly.
 */
#include "zeclient/transport/discovery.h"

#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/transport/packet.h"

namespace ze {
namespace {

// One byte of each field holds the length, leaving 31 for characters.
constexpr size_t kShortMax = kServerAnswerFieldWidth - 1;

// A short string in its field, checked against the field and the datagram's end.
bool ReadField(const uint8_t* data, size_t length, size_t offset, std::string& out) {
  if (offset >= length) return false;
  const size_t count = data[offset];
  // The count must fit both the field and the bytes left. For example, a 31-character name at
  // offset 4 needs a datagram of at least 4 + 1 + 31 = 36 bytes.
  if (count > kShortMax || offset + 1 + count > length) return false;
  out.assign(reinterpret_cast<const char*>(data + offset + 1), count);
  return true;
}

}  // namespace

std::vector<uint8_t> MakeFindServers() {
  std::vector<uint8_t> d(4);
  StoreU32(d.data(), MsgFindServers);
  return d;
}

bool IsFindServers(const uint8_t* data, size_t length) {
  return length >= 4 && LoadU32(data) == MsgFindServers;
}

std::vector<uint8_t> MakeServerAnswer(const std::string& name, const std::string& address) {
  // Starts zero-filled at the full answer size, so field bytes past each string are zero.
  std::vector<uint8_t> d(kServerAnswerSize, 0);
  StoreU32(d.data(), MsgServerAnswer);
  PutShortStr(d, kServerAnswerNameOffset, kServerAnswerFieldWidth, name);
  PutShortStr(d, kServerAnswerAddressOffset, kServerAnswerFieldWidth, address);
  return d;
}

bool ParseServerAnswer(const uint8_t* data, size_t length, std::string& name,
                       std::string& address) {
  if (!data || length < 4 || LoadU32(data) != MsgServerAnswer) return false;
  // Read into locals so that a bad address field leaves the caller's name unchanged.
  std::string n, a;
  if (!ReadField(data, length, kServerAnswerNameOffset, n)) return false;
  if (!ReadField(data, length, kServerAnswerAddressOffset, a)) return false;
  name = std::move(n);
  address = std::move(a);
  return true;
}

}  // namespace ze
