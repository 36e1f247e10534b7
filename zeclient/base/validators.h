// The checks the data dictionary applies to block sizes, file extensions and key lengths.
#pragma once

#include <cstdint>
#include <string_view>

namespace ze {

// The name characters: 0-9, A-Z, a-z and _.
bool IsNameChar(uint8_t c);

// True when s has 1..maxLen characters, every one a name character.
bool AllCharsInSet(std::string_view s, int32_t maxLen);

// 4096, 8192, 16384 and 32768 only.
bool IsValidBlockSize(int32_t n);

// The extension is first cut to its first 3 characters; valid when 1..3 name characters remain.
bool IsValidExtension(std::string_view ext);

// 1..1024, judged on the whole value (65537 is not 1).
bool IsValidKeyLength(int32_t n);

}  // namespace ze
