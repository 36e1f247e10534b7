// Text of a Paradox table is in the code page its header names; inside the program all text is
// Windows-1252. A code-page map converts byte for byte between the two. Characters the other side
// lacks become '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bde::px {

struct CodePageMap {
  int codePage = 1252;
  bool identity = true;  // a Windows-1252 table: nothing to convert
  uint8_t toAnsi[256] = {};
  uint8_t fromAnsi[256] = {};

  std::string ToAnsi(const uint8_t* bytes, size_t length) const;
  void ToAnsiInPlace(char* text, size_t length) const;
  void FromAnsiInPlace(char* text, size_t length) const;
};

// The map of a code page: 1252, 437, 850 and the other MS-DOS pages of Paradox tables (737, 852,
// 857, 860, 861, 863, 865, 869). nullptr for any other code page.
const CodePageMap* CodePageMapOf(int codePage);

}  // namespace bde::px
