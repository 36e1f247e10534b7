// Gralen's small text and path routines, on Windows-1252 bytes. Only the blank (" ") counts as a
// blank here: a tab or a line break is text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gralen {

// True when part equals text, or when part in upper case occurs in text in upper case (letters
// a-z only). An empty part is found only in an empty text.
bool ContainsText(std::string_view part, std::string_view text);

// True when text is empty or holds blanks only.
bool IsBlank(std::string_view text);

// path with "\" appended when it is not empty and does not end in "\". An empty path stays empty,
// so that it keeps meaning "the current directory".
std::string IncludeBackslash(std::string_view path);

// text without its trailing blanks.
std::string TrimTrailingBlanks(std::string_view text);

// Texts written in UTF-8 in the source, as the Windows-1252 texts the windows and tables hold.
std::vector<std::string> AnsiTexts(std::initializer_list<const char*> utf8);

}  // namespace gralen
