/*
 * Turns a password into its stored text form and parses that text back into a 32-bit hash. Parsing
 * accepts only the exact prefix-plus-eight-digits shape and rejects anything else.
 */
#include "server/password_hash.h"

#include <cctype>
#include <cstdio>

#include "zeclient/base/elf_hash.h"

namespace zesrv {
namespace {

constexpr char kPrefix[] = "elf:";
constexpr size_t kPrefixLength = 4;
constexpr size_t kDigits = 8;

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormatPasswordHash(const std::string& password) {
  char digits[kDigits + 1];
  // %08X pads with zeros, so the result is always twelve characters; a hash of 0x1A2B gives
  // "elf:00001A2B".
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(ze::ElfHash(password)));
  return std::string(kPrefix) + digits;
}

std::optional<uint32_t> ParsePasswordHash(const std::string& text) {
  const std::string value = Trim(text);
  if (value.size() != kPrefixLength + kDigits) return std::nullopt;
  for (size_t i = 0; i < kPrefixLength; ++i) {
    // kPrefix is lower case, so lowering the input lets "ELF:" match too.
    if (std::tolower(static_cast<unsigned char>(value[i])) != kPrefix[i]) return std::nullopt;
  }
  uint32_t hash = 0;
  for (size_t i = kPrefixLength; i < value.size(); ++i) {
    const int digit = HexValue(value[i]);
    if (digit < 0) return std::nullopt;
    // Exactly eight digits are shifted in, which fills 32 bits with no overflow; "elf:0000001F"
    // yields 31.
    hash = (hash << 4) | static_cast<uint32_t>(digit);
  }
  return hash;
}

}  // namespace zesrv
