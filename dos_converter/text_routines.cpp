/*
 * Byte-level text and path helpers for the converter: only the space byte counts as a blank, and
 * AnsiTexts turns UTF-8 literals into Windows-1252 strings through the platform's code page
 * routine.
 */
#include "dos_converter/text_routines.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/text.h"

namespace gralen {

bool ContainsText(std::string_view part, std::string_view text) {
  // The equality test comes first so that an empty part matches an empty text. Past it, an empty
  // part always fails, though find would report it found at position 0.
  if (part == text) return true;
  if (part.empty()) return false;
  return rtl::UpperCase(text).find(rtl::UpperCase(part)) != std::string::npos;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string IncludeBackslash(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

std::string TrimTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::vector<std::string> AnsiTexts(std::initializer_list<const char*> utf8) {
  std::vector<std::string> texts;
  for (const char* text : utf8) texts.push_back(win::Utf8ToAnsi(text));
  return texts;
}

}  // namespace gralen
