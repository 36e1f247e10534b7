// Writes a STR0 blob: "STR0", entry count, 12-byte index entries (id, text offset from the start of
// the blob, length in UTF-16 units) ascending by id, then the texts in UTF-16LE. Used by the table
// generator and by tests that need a table of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ze::strtab {

using Str0Entry = std::pair<int32_t, std::u16string>;

inline void PutStr0U32(std::vector<unsigned char>& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline std::vector<unsigned char> BuildStr0(std::vector<Str0Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Str0Entry& a, const Str0Entry& b) { return a.first < b.first; });
  const size_t indexEnd = 8 + 12 * entries.size();
  std::vector<unsigned char> blob(indexEnd, 0);
  blob[0] = 'S';
  blob[1] = 'T';
  blob[2] = 'R';
  blob[3] = '0';
  PutStr0U32(blob, 4, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = 8 + 12 * i;
    PutStr0U32(blob, at, static_cast<uint32_t>(entries[i].first));
    PutStr0U32(blob, at + 4, static_cast<uint32_t>(blob.size()));
    PutStr0U32(blob, at + 8, static_cast<uint32_t>(entries[i].second.size()));
    for (char16_t unit : entries[i].second) {
      blob.push_back(static_cast<unsigned char>(unit & 0xFF));
      blob.push_back(static_cast<unsigned char>(unit >> 8));
    }
  }
  return blob;
}

}  // namespace ze::strtab
