// Short strings: Windows-1252 text of at most 255 bytes, held in std::string, and their fixed-width
// wire form: a length byte followed by the characters, in a field of a given width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ze {

constexpr std::size_t kShortStrMax = 255;

// Compare the first min(len1, len2, max) characters; the first difference decides (unsigned
// bytes). When they agree, min(len1, max) is compared with min(len2, max). -1, 0 or 1.
int CompareShortStr(std::string_view s1, std::string_view s2, int32_t max);
// The same with a-z folded to A-Z (no other characters are folded).
int CompareShortStrNoCase(std::string_view s1, std::string_view s2, int32_t max);

// Append without ever growing past 255 characters; what does not fit is dropped. True when all of
// it fitted.
bool ShortStrAppend(std::string& dst, std::string_view src);
bool ShortStrAppendChar(std::string& dst, char c);

// A #0-terminated text as a short string: at most 255 characters (at most n, and never more than
// 255, for the N form). Null gives an empty string.
std::string PCharToShortStr(const char* p);
std::string PCharToShortStrN(const char* p, int32_t n);
// Copies s and a closing #0 into buf, cut to bufSize - 1 characters; returns buf. A null buf or a
// bufSize of 0 copies nothing.
char* ShortStrToPChar(char* buf, std::size_t bufSize, std::string_view s);

// Positions are 1-based, as in the length-prefixed form. dotPos: the last '.' after the last '\'
// (len + 1 when none); slashPos: the last '\' (0 when none).
void FindExtAndDirPos(std::string_view path, int32_t& dotPos, int32_t& slashPos);
// The characters between the last '\' and the extension dot, at most 31.
std::string FileNameOnly(std::string_view path);
std::string FileNameOnlyTo(std::string_view path);

// A pooled copy of a short string (length byte, characters, #0), for holders that keep names in
// pooled memory. An empty string gives one shared empty copy. Release with ReleasePooledShortStr,
// which ignores null and the shared empty copy and sets p to null.
const uint8_t* PooledShortStr(std::string_view s);
void ReleasePooledShortStr(const uint8_t*& p);
std::string PooledShortStrText(const uint8_t* p);

// Wire form. PutShortStr writes s into `width` bytes at `offset`: the length byte, the characters
// cut to min(width - 1, 255), zeros after them. GetShortStr reads one back; a length byte that
// reaches past the field is clamped to the field. Both throw std::out_of_range when the field does
// not lie inside the buffer; a width of 0 writes nothing and reads "".
void PutShortStr(std::span<uint8_t> buf, std::size_t offset, std::size_t width, std::string_view s);
std::string GetShortStr(std::span<const uint8_t> buf, std::size_t offset, std::size_t width);

}  // namespace ze
