/*
 * Checks names, file extensions, block sizes and key lengths against fixed character sets and
 * ranges.
 */
#include "zeclient/base/validators.h"

namespace ze {

bool IsNameChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool AllCharsInSet(std::string_view s, int32_t maxLen) {
  if (s.empty() || maxLen < 1 || s.size() > static_cast<std::size_t>(maxLen)) return false;
  for (char c : s) {
    if (!IsNameChar(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

bool IsValidBlockSize(int32_t n) { return n == 4096 || n == 8192 || n == 16384 || n == 32768; }

// Only the first three characters are checked, so "abcd" passes as "abc".
bool IsValidExtension(std::string_view ext) { return AllCharsInSet(ext.substr(0, 3), 3); }

bool IsValidKeyLength(int32_t n) { return n >= 1 && n <= 1024; }

}  // namespace ze
