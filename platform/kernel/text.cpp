/*
 * Implements the rtl text and path routines on single Windows-1252 bytes. Case conversion runs
 * every byte through a per-byte mapping via MapBytes. CompareText folds only a-z. AnsiCompareText
 * first uses a compile-time table of primary weights (letters by their unaccented upper-case
 * form), then upper-cased bytes to break ties. StrToInt and StrToIntDef share ParseInt and differ
 * only in raising EConvertError or returning the default. The path routines find the last
 * backslash, slash or colon and split around it.
 */
#include "platform/kernel/text.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/kernel/exception.h"
#include "platform/kernel/float_text.h"

namespace rtl {
namespace {

// Subtracting 32 moves a-z to A-Z; every other byte, including bytes above 0x7F, is unchanged.
unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Windows-1252 letters beyond ASCII: the lower-case half of Latin-1 (but the division sign) and
// the few letters of the 0x80 row.
constexpr unsigned char AnsiUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // 0xE0 to 0xFE map 32 lower, except 0xF7; 0xDF is below the range and so stays as it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return c;
  }
}

// The inverse of AnsiUpper: 0xC0 to 0xDE map 32 higher except 0xD7, and the four 0x80-row letters
// map back to their pairs.
unsigned char AnsiLower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

// Copies the input and rewrites each byte; the unsigned char cast keeps bytes above 0x7F from
// reaching f as negative values.
template <typename F>
std::string MapBytes(std::string_view s, F f) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(f(static_cast<unsigned char>(c)));
  return out;
}

// The plain letter under an upper-case accented one, for sorting "É" with the E's.
constexpr unsigned char BaseLetter(unsigned char c) {
  if (c >= 0xC0 && c <= 0xC6) return 'A';
  if (c == 0xC7) return 'C';
  if (c >= 0xC8 && c <= 0xCB) return 'E';
  if (c >= 0xCC && c <= 0xCF) return 'I';
  if (c == 0xD0) return 'D';
  if (c == 0xD1) return 'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || c == 0x8C) return 'O';
  if (c >= 0xD9 && c <= 0xDC) return 'U';
  if (c == 0xDD || c == 0x9F) return 'Y';
  if (c == 0xDE) return 'T';
  if (c == 0xDF || c == 0x8A) return 'S';
  if (c == 0x8E) return 'Z';
  return c;
}

// Sort weight: marks and symbols first, then digits, then letters by their plain form.
constexpr int PrimaryWeight(unsigned char c) {
  unsigned char u = AnsiUpper(c);
  unsigned char base = BaseLetter(u);
  if (base >= 'A' && base <= 'Z') return 0x200 + base;
  if (c >= '0' && c <= '9') return 0x100 + c;
  return c;
}

// Both weights of every byte, looked up by comparisons: field names are found by them at every
// record a conversion moves.
struct TextWeights {
  std::array<uint16_t, 256> primary{};
  std::array<unsigned char, 256> upper{};
};

constexpr TextWeights MakeTextWeights() {
  TextWeights w;
  for (int c = 0; c < 256; ++c) {
    w.primary[static_cast<size_t>(c)] =
        static_cast<uint16_t>(PrimaryWeight(static_cast<unsigned char>(c)));
    w.upper[static_cast<size_t>(c)] = AnsiUpper(static_cast<unsigned char>(c));
  }
  return w;
}

// Built at compile time, so no comparison can run before the table is filled.
constexpr TextWeights kTextWeights = MakeTextWeights();

int Sign(long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Every byte up to and including the space counts, so tab, CR and LF are trimmed; the unsigned
// cast keeps bytes above 0x7F.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

[[noreturn]] void NotAnInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Parses an integer as the run-time library's Val does: leading blanks, a sign, decimal digits or
// "$"/"0x" hexadecimal, nothing after. Hexadecimal may use all 32 bits.
bool ParseInt(std::string_view s, int& result) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // At most one sign is taken, so "--1" fails when the second '-' is met as a digit.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Fails when nothing is left after the blanks, sign or prefix: "", " " and "$" are rejected.
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    // Folding to upper case accepts both a-f and A-F hexadecimal digits.
    unsigned char c = AsciiUpper(static_cast<unsigned char>(s[i]));
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * base + d;
    // Checking after every digit keeps v below 2^36, so the next multiply cannot overflow;
    // "$100000000" fails here.
    if (v > 0xFFFFFFFFull) return false;
  }
  if (base == 10) {
    // Decimal input must fit an int: up to 2147483648 when negative, 2147483647 otherwise;
    // negating through int64_t turns 2147483648 into INT32_MIN without overflow.
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return false;
    result = negative ? static_cast<int>(-static_cast<int64_t>(v)) : static_cast<int>(v);
  } else {
    // Hexadecimal keeps all 32 bits as two's complement, so "$FFFFFFFF" gives -1 before any sign
    // is applied.
    int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(v));
    result = negative ? -bits : bits;
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Scans backwards and returns the index of the last backslash, slash or colon, or npos when there
// is none.
size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string UpperCase(std::string_view s) { return MapBytes(s, AsciiUpper); }
std::string LowerCase(std::string_view s) { return MapBytes(s, AsciiLower); }
std::string AnsiUpperCase(std::string_view s) { return MapBytes(s, AnsiUpper); }
std::string AnsiLowerCase(std::string_view s) { return MapBytes(s, AnsiLower); }

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d =
        AsciiUpper(static_cast<unsigned char>(a[i])) - AsciiUpper(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  // The result is the difference of the first unequal upper-cased bytes, not just its sign; a
  // proper prefix gives -1 or 1, so "abcd" against "ABC" gives 1.
  return Sign(static_cast<long>(a.size()) - static_cast<long>(b.size()));
}

bool SameText(std::string_view a, std::string_view b) {
  // Unequal lengths never compare equal, so the size test skips the byte loop.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  // First the letters without their accents, then the accents decide, as a dictionary sorts.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = kTextWeights.primary[static_cast<unsigned char>(a[i])] -
            kTextWeights.primary[static_cast<unsigned char>(b[i])];
    if (d != 0) return Sign(d);
  }
  // A primary tie on the shorter length puts the shorter string first: "Jos\xE9" ties "Jose" on
  // weights and, four bytes against five, sorts before "Josef".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Only on a full primary tie do the upper-cased bytes decide, so 'e' (0x45) precedes 0xE9 (upper
  // 0xC9), while case alone still compares equal.
  for (size_t i = 0; i < n; ++i) {
    int d = kTextWeights.upper[static_cast<unsigned char>(a[i])] -
            kTextWeights.upper[static_cast<unsigned char>(b[i])];
    if (d != 0) return Sign(d);
  }
  return 0;
}

// TrimRight runs first, then TrimLeft; each returns a new string.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

int StrToInt(std::string_view s) {
  int v;
  if (!ParseInt(s, v)) NotAnInteger(s);
  return v;
}

int StrToIntDef(std::string_view s, int defaultValue) {
  int v;
  return ParseInt(s, v) ? v : defaultValue;
}

// General format with 15 significant digits, as the tests show for 1/3.
std::string FloatToStr(double v) { return float_text::GeneralText(v, 15); }

std::string ExtractFilePath(std::string_view path) {
  size_t p = LastSeparator(path);
  // The separator is kept, so "C:FILE" gives "C:" and a bare name gives "".
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t p = LastSeparator(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t sep = LastSeparator(path);
  // A dot before the last separator belongs to a directory name, so "C:\A.B\CGEM" has no
  // extension.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t dot = path.rfind('.');
  size_t sep = LastSeparator(path);
  // With no extension, ext is appended to the whole path.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) {
    dot = path.size();
  }
  return std::string(path.substr(0, dot)) + std::string(ext);
}

std::string IncludeTrailingBackslash(std::string_view path) {
  // Only a backslash or slash counts as trailing; a path ending in ':' still gets "\" appended,
  // and an empty path becomes "\".
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return std::string(path);
  return std::string(path) + "\\";
}

std::string ExcludeTrailingBackslash(std::string_view path) {
  // Removes at most one trailing separator.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace rtl
