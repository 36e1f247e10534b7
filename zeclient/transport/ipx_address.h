// IPX addresses and their text form NNNNNNNN:XX-XX-XX-XX-XX-XX (net number, then node number).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ze {

struct TzeIpxAddress {
  std::array<uint8_t, 4> net{};  // in the order it stands in an IPX socket address
  std::array<uint8_t, 6> node{};
};

// The net as eight upper-case hex digits, ':', then the node bytes as two digits each separated
// by '-' (26 characters).
std::string IpxAddrToText(const TzeIpxAddress& address);

// Parses the text form, case-insensitively. Digits fill bytes in pairs; the first ':' or '-' ends
// the net number and starts the node, later ones start a new byte. False for any other character,
// and for more bytes than the net (4) or node (6) hold.
bool TextToIpxAddr(const std::string& text, TzeIpxAddress& address);

}  // namespace ze
