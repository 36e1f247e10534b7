/*
 * Handles short strings held in std::string and capped at 255 bytes. It covers bounded comparison,
 * capped append, conversion to and from #0-terminated text, 1-based path splitting, pooled
 * length-prefixed copies and the length-byte wire field. Pooled copies go back through
 * ReleasePooledShortStr, which reads the length byte to know how many bytes to release. The shared
 * empty copy is never released.
 */
#include "zeclient/base/short_str.h"

#include <algorithm>
#include <cstring>

#include "zeclient/base/le_bytes.h"
#include "zeclient/base/pool.h"

namespace ze {

namespace {

uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

template <bool kFold>
int CompareShort(std::string_view s1, std::string_view s2, int32_t max) {
  // A zero or negative max compares nothing, so any two strings compare equal.
  const std::size_t limit = max > 0 ? static_cast<std::size_t>(max) : 0;
  const std::size_t n1 = std::min(s1.size(), limit);
  const std::size_t n2 = std::min(s2.size(), limit);
  const std::size_t n = std::min(n1, n2);
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t a = static_cast<uint8_t>(s1[i]);
    uint8_t b = static_cast<uint8_t>(s2[i]);
    if constexpr (kFold) {
      a = UpperAscii(a);
      b = UpperAscii(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  // With no differing byte, the shorter capped length sorts first: "ab" against "abc" gives -1
  // with max 255 and 0 with max 2.
  return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}

// The one empty pooled string every empty name shares: a zero length byte and a #0.
const uint8_t kEmptyPooled[2] = {0, 0};

}  // namespace

int CompareShortStr(std::string_view s1, std::string_view s2, int32_t max) {
  return CompareShort<false>(s1, s2, max);
}

int CompareShortStrNoCase(std::string_view s1, std::string_view s2, int32_t max) {
  return CompareShort<true>(s1, s2, max);
}

bool ShortStrAppend(std::string& dst, std::string_view src) {
  // A dst already at 255 or more gets no room, instead of a wrapped-around unsigned difference.
  const std::size_t room = dst.size() < kShortStrMax ? kShortStrMax - dst.size() : 0;
  const std::size_t take = std::min(room, src.size());
  dst.append(src.substr(0, take));
  return take == src.size();
}

bool ShortStrAppendChar(std::string& dst, char c) {
  if (dst.size() >= kShortStrMax) return false;
  dst.push_back(c);
  return true;
}

std::string PCharToShortStr(const char* p) {
  return PCharToShortStrN(p, static_cast<int32_t>(kShortStrMax));
}

std::string PCharToShortStrN(const char* p, int32_t n) {
  if (p == nullptr || n <= 0) return std::string();
  // The scan stops at the #0 or at the cap, so it reads at most min(n, 255) bytes of p.
  const std::size_t limit = std::min(static_cast<std::size_t>(n), kShortStrMax);
  std::size_t len = 0;
  while (len < limit && p[len] != '\0') ++len;
  return std::string(p, len);
}

char* ShortStrToPChar(char* buf, std::size_t bufSize, std::string_view s) {
  if (buf == nullptr || bufSize == 0) return buf;
  // Leaving one byte for the #0: with bufSize 4 and "abcdef", three characters are copied.
  const std::size_t n = std::min(s.size(), bufSize - 1);
  if (n != 0) std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return buf;
}

void FindExtAndDirPos(std::string_view path, int32_t& dotPos, int32_t& slashPos) {
  const int32_t len = static_cast<int32_t>(path.size());
  dotPos = 0;
  slashPos = 0;
  // Scanning from the end stops at the last '\', and only the first dot met from the right counts:
  // "A.B.C" gives dotPos 4.
  for (int32_t i = len; i >= 1; --i) {
    const char c = path[static_cast<std::size_t>(i - 1)];
    if (c == '\\') {
      slashPos = i;
      break;  // a dot before the last '\' belongs to a directory
    }
    if (c == '.' && dotPos == 0) dotPos = i;
  }
  // With no extension, dotPos points one past the end, so FileNameOnly's count still reaches the
  // last character.
  if (dotPos == 0) dotPos = len + 1;
}

std::string FileNameOnly(std::string_view path) {
  int32_t dotPos = 0;
  int32_t slashPos = 0;
  FindExtAndDirPos(path, dotPos, slashPos);
  // Characters slashPos + 1 .. dotPos - 1 (1-based), at most 31 of them.
  const std::size_t start = static_cast<std::size_t>(slashPos);
  // For "C:\DATA\CLIENTES.DB", slashPos 8 and dotPos 17 give start 8 and count 8, "CLIENTES".
  const std::size_t count = static_cast<std::size_t>(dotPos - 1 - slashPos);
  return std::string(path.substr(start, std::min<std::size_t>(count, 31)));
}

std::string FileNameOnlyTo(std::string_view path) { return FileNameOnly(path); }

const uint8_t* PooledShortStr(std::string_view s) {
  if (s.empty()) return kEmptyPooled;
  const std::size_t len = std::min(s.size(), kShortStrMax);
  // The two extra bytes hold the length byte and the closing #0.
  auto* p = static_cast<uint8_t*>(PoolAllocate(len + 2));
  p[0] = static_cast<uint8_t>(len);
  std::memcpy(p + 1, s.data(), len);
  p[len + 1] = 0;
  return p;
}

void ReleasePooledShortStr(const uint8_t*& p) {
  if (p != nullptr && p != kEmptyPooled) {
    // The size released matches the len + 2 that PooledShortStr allocated.
    const std::size_t n = static_cast<std::size_t>(p[0]) + 2;
    PoolRelease(p, n);
  }
  p = nullptr;
}

std::string PooledShortStrText(const uint8_t* p) {
  if (p == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void PutShortStr(std::span<uint8_t> buf, std::size_t offset, std::size_t width,
                 std::string_view s) {
  CheckField(buf.size(), offset, width);
  if (width == 0) return;
  const std::size_t len = std::min({s.size(), width - 1, kShortStrMax});
  uint8_t* field = buf.data() + offset;
  field[0] = static_cast<uint8_t>(len);
  if (len != 0) std::memcpy(field + 1, s.data(), len);
  // The unused bytes after the text are zeroed rather than keeping old buffer content.
  std::memset(field + 1 + len, 0, width - 1 - len);
}

std::string GetShortStr(std::span<const uint8_t> buf, std::size_t offset, std::size_t width) {
  CheckField(buf.size(), offset, width);
  if (width == 0) return std::string();
  const uint8_t* field = buf.data() + offset;
  const std::size_t len = std::min<std::size_t>(field[0], width - 1);
  return std::string(reinterpret_cast<const char*>(field + 1), len);
}

}  // namespace ze
