/*
 * Converts text between the ANSI code page (Windows-1252), the OEM code page chosen by GetOEMCP,
 * UTF-8 and UTF-16. Each conversion decodes its source one code point at a time, through
 * NextUtf16, NextUtf8 or a byte-to-Unicode table. It then encodes into a growing string through
 * AppendUtf8, AppendUtf16, AnsiOf or SingleByteOf. The Windows-shaped entry points hand the
 * finished string to Deliver for sizing and copying. Unicode to single-byte goes through reverse
 * maps built once from the tables on first use, while the OEM choice comes from GetOEMCP anew in
 * each conversion that needs it.
 */
#include "platform/kernel/codepage.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/kernel/settings.h"

namespace win {
namespace {

#include "platform/kernel/codepage_tables.inc"

// U+FFFD marks undecodable input; Utf8ToAnsi turns it into '?'.
constexpr char16_t kReplacement = 0xFFFD;

// Any OEM page but 437 gets the 850 table; GetOEMCP only returns those two.
const char16_t* OemToUnicodeTable(UINT oem) {
  return oem == 437 ? kOem437ToUnicode : kOem850ToUnicode;
}

// Byte -> Unicode table of a single-byte code page; nullptr for UTF-8 or an unknown page.
const char16_t* ToUnicodeTable(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case 1252:
      return kAnsiToUnicode;
    case CP_OEMCP:
      // CP_OEMCP follows GetOEMCP at the time of the call, not a page fixed once.
      return OemToUnicodeTable(GetOEMCP());
    case 850:
      return kOem850ToUnicode;
    case 437:
      return kOem437ToUnicode;
    default:
      return nullptr;
  }
}

using ReverseMap = std::unordered_map<char16_t, uint8_t>;

ReverseMap BuildReverse(const char16_t* table) {
  ReverseMap map;
  // Walks from 255 down so that, where two bytes map to the same character, the lower byte is
  // assigned last and wins.
  for (int b = 255; b >= 0; --b) map[table[b]] = static_cast<uint8_t>(b);
  return map;
}

const ReverseMap& ReverseOf(const char16_t* table) {
  // Each map is built on the first call and kept; any table other than the two OEM ones is
  // answered with the ANSI map.
  static const ReverseMap ansi = BuildReverse(kAnsiToUnicode);
  static const ReverseMap oem850 = BuildReverse(kOem850ToUnicode);
  static const ReverseMap oem437 = BuildReverse(kOem437ToUnicode);
  if (table == kOem850ToUnicode) return oem850;
  if (table == kOem437ToUnicode) return oem437;
  return ansi;
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one code point from UTF-16; a lone surrogate comes back as itself.
char32_t NextUtf16(const char16_t* s, int n, int& i) {
  char32_t u = s[i++];
  if (IsHighSurrogate(u) && i < n && IsLowSurrogate(s[i])) {
    // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate not
    // followed by a low one moves i by one and comes back alone.
    u = 0x10000 + ((u - 0xD800) << 10) + (s[i++] - 0xDC00);
  }
  return u;
}

// Reads one code point from UTF-8; an invalid or short sequence gives U+FFFD for its first byte.
char32_t NextUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char b = s[i++];
  if (b < 0x80) return b;
  int extra;
  char32_t u;
  char32_t minimum;
  // The lead byte sets how many continuation bytes follow and the smallest code point that length
  // may carry; C3 A3 gives (0x03 << 6) | 0x23 = U+00E3.
  if ((b & 0xE0) == 0xC0) {
    extra = 1, u = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, u = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, u = b & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  // On any failure i has only passed the lead byte, so each following byte is read again on its
  // own: E2 82 cut short yields two U+FFFD.
  if (i + extra > n) return kReplacement;
  for (int k = 0; k < extra; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return kReplacement;
    u = (u << 6) | (s[i + k] & 0x3F);
  }
  // Rejects overlong forms (below minimum), values past U+10FFFF, which F5 to F7 leads produce,
  // and encoded surrogates.
  if (u < minimum || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kReplacement;
  i += extra;
  return u;
}

void AppendUtf8(std::string& out, char32_t u) {
  // A lone surrogate from NextUtf16 would make invalid UTF-8, so it is written as U+FFFD.
  if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    // Example: U+00E3 becomes 0xC0 | 3 = C3, then 0x80 | 0x23 = A3.
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t u) {
  if (u >= 0x10000) {
    // Example: U+1F600 minus 0x10000 is 0xF600, giving D83D and DE00.
    u -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (u >> 10));
    out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
  } else {
    out += static_cast<char16_t>(u);
  }
}

char SingleByteOf(const char16_t* table, char32_t u) {
  // The reverse maps hold only 16-bit characters, so a surrogate pair read as one code point
  // becomes one '?'.
  if (u > 0xFFFF) return '?';
  const ReverseMap& reverse = ReverseOf(table);
  auto it = reverse.find(static_cast<char16_t>(u));
  return it == reverse.end() ? '?' : static_cast<char>(it->second);
}

char AnsiOf(char32_t u) {
  // Most text is ASCII or Latin-1; only the 0x80-0x9F row of Windows-1252 needs the map.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  // U+4E2D, for one, finds no entry and becomes '?'.
  return SingleByteOf(kAnsiToUnicode, u);
}

// Copies a finished conversion out, Windows style: size query, fit or fail.
template <typename Unit, typename Buffer>
int Deliver(const Buffer& result, Unit* dst, int dstSize) {
  // Counts are in units of Unit, not bytes. A dstSize of 0 is a size query even when dst is given;
  // a null dst, a negative size or a result longer than dstSize writes nothing and returns 0, so a
  // short buffer is never partly filled.
  int needed = static_cast<int>(result.size());
  if (dstSize == 0) return needed;
  if (dst == nullptr || dstSize < 0 || needed > dstSize) return 0;
  std::memcpy(dst, result.data(), result.size() * sizeof(Unit));
  return needed;
}

// Both tables follow GetOEMCP at each call, like the Unicode tables.
const uint8_t* AnsiToOemTable() { return GetOEMCP() == 437 ? kAnsiToOem437 : kAnsiToOem850; }
const uint8_t* OemToAnsiTable() { return GetOEMCP() == 437 ? kOem437ToAnsi : kOem850ToAnsi; }

}  // namespace

// Any setting other than 437, and a missing one (default 850), gives 850.
UINT GetOEMCP() { return PlatformSettingInt("Text", "OemCodePage", 850) == 437 ? 437 : 850; }

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst,
                        int dstSize) {
  // Null, empty and lengths below -1 give 0, the same as a failed conversion.
  if (src == nullptr || srcLen == 0 || srcLen < -1) return 0;
  // -1 counts units up to and including the terminator: "ab" gives 3.
  if (srcLen == -1) {
    srcLen = 0;
    while (src[srcLen] != 0) ++srcLen;
    ++srcLen;  // the terminator is converted too
  }
  std::string out;
  out.reserve(srcLen);
  if (codePage == CP_UTF8) {
    for (int i = 0; i < srcLen;) AppendUtf8(out, NextUtf16(src, srcLen, i));
  } else {
    const char16_t* table = ToUnicodeTable(codePage);
    // An unknown code page gives 0, for size queries too.
    if (table == nullptr) return 0;
    for (int i = 0; i < srcLen;) {
      char32_t u = NextUtf16(src, srcLen, i);
      // The ANSI page takes the AnsiOf shortcut; OEM pages use the reverse map, with '?' for what
      // they lack.
      out += table == kAnsiToUnicode ? AnsiOf(u) : SingleByteOf(table, u);
    }
  }
  return Deliver(out, dst, dstSize);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst,
                        int dstSize) {
  if (src == nullptr || srcLen == 0 || srcLen < -1) return 0;
  // -1 measures with strlen and adds one for the terminator.
  if (srcLen == -1) srcLen = static_cast<int>(std::strlen(src)) + 1;
  std::u16string out;
  out.reserve(srcLen);
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  if (codePage == CP_UTF8) {
    for (size_t i = 0; i < static_cast<size_t>(srcLen);) {
      // A four-byte sequence becomes a surrogate pair, so 4 bytes deliver 2 units.
      AppendUtf16(out, NextUtf8(bytes, srcLen, i));
    }
  } else {
    const char16_t* table = ToUnicodeTable(codePage);
    if (table == nullptr) return 0;
    // Each byte is looked up directly in the table, one unit per byte.
    for (int i = 0; i < srcLen; ++i) out += table[bytes[i]];
  }
  return Deliver(out, dst, dstSize);
}

void AnsiToOemBuff(const char* src, char* dst, DWORD length) {
  const uint8_t* table = AnsiToOemTable();
  // Each dst[i] is written only after src[i] is read, so src and dst may be the same buffer.
  for (DWORD i = 0; i < length; ++i)
    dst[i] = static_cast<char>(table[static_cast<uint8_t>(src[i])]);
}

void OemToAnsiBuff(const char* src, char* dst, DWORD length) {
  const uint8_t* table = OemToAnsiTable();
  for (DWORD i = 0; i < length; ++i)
    dst[i] = static_cast<char>(table[static_cast<uint8_t>(src[i])]);
}

std::string AnsiToOem(std::string_view ansi) {
  // Sized to the input, as the mapping is one byte for one.
  std::string out(ansi.size(), '\0');
  AnsiToOemBuff(ansi.data(), out.data(), static_cast<DWORD>(ansi.size()));
  return out;
}

std::string OemToAnsi(std::string_view oem) {
  std::string out(oem.size(), '\0');
  OemToAnsiBuff(oem.data(), out.data(), static_cast<DWORD>(oem.size()));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t u = NextUtf8(bytes, utf8.size(), i);
    // Undecodable UTF-8 becomes '?', the same as characters missing from Windows-1252.
    out += u == kReplacement ? '?' : AnsiOf(u);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // A quarter extra for bytes that grow into two or three UTF-8 bytes; the string grows past that
  // when needed.
  out.reserve(ansi.size() + ansi.size() / 4);
  for (unsigned char b : ansi) AppendUtf8(out, kAnsiToUnicode[b]);
  return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (unsigned char b : ansi) out += kAnsiToUnicode[b];
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (int i = 0, n = static_cast<int>(wide.size()); i < n;) {
    // A surrogate pair is read as one code point and gives one byte.
    out += AnsiOf(NextUtf16(wide.data(), n, i));
  }
  return out;
}

}  // namespace win
