#include "zeclient/transport/ipx_address.h"

#include <cctype>

namespace ze {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, uint8_t b) {
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string IpxAddrToText(const TzeIpxAddress& address) {
  std::string text;
  for (uint8_t b : address.net) AppendHexByte(text, b);
  text += ':';
  for (size_t i = 0; i < address.node.size(); ++i) {
    if (i > 0) text += '-';
    AppendHexByte(text, address.node[i]);
  }
  return text;
}

bool TextToIpxAddr(const std::string& text, TzeIpxAddress& address) {
  TzeIpxAddress result;
  uint8_t* bytes = result.net.data();
  size_t capacity = result.net.size();
  size_t index = 0;  // byte being filled
  int nibbles = 0;   // digits already in that byte
  bool inNode = false;
  for (char raw : text) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    if (c == ':' || c == '-') {
      if (!inNode) {
        inNode = true;
        bytes = result.node.data();
        capacity = result.node.size();
        index = 0;
      }
      // A later separator only starts a new pair: a lone digit before it is overwritten by the
      // next digit.
      nibbles = 0;
      continue;
    }
    const int value = HexValue(c);
    if (value < 0) return false;
    if (index >= capacity) return false;  // more digits than the number holds
    if (nibbles == 0) {
      bytes[index] = static_cast<uint8_t>(value << 4);
      nibbles = 1;
    } else {
      bytes[index] = static_cast<uint8_t>(bytes[index] | value);
      nibbles = 0;
      ++index;
    }
  }
  address = result;
  return true;
}

}  // namespace ze
