// Discovery datagrams (never scrambled, no packet header):
//   find servers   4 bytes: u32 6
//   server answer  u32 7; at offset 4 the server name and at offset 36 the server's address, each a
//                  short string (length byte and up to 31 characters) in a 32-byte field
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ze {

constexpr size_t kServerAnswerNameOffset = 4;
constexpr size_t kServerAnswerAddressOffset = 36;
constexpr size_t kServerAnswerFieldWidth = 32;
constexpr size_t kServerAnswerSize = kServerAnswerAddressOffset + kServerAnswerFieldWidth;  // 68

std::vector<uint8_t> MakeFindServers();
bool IsFindServers(const uint8_t* data, size_t length);

// Name and address are cut to 31 characters.
std::vector<uint8_t> MakeServerAnswer(const std::string& name, const std::string& address);

// Reads an answer. False, and nothing read, for anything that is not one: another id, a datagram
// too short to hold both strings, or a length byte beyond its field or past the datagram.
bool ParseServerAnswer(const uint8_t* data, size_t length, std::string& name, std::string& address);

}  // namespace ze
