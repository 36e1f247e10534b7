/*
 * Cuts a text at its first occurrence of a character, in place. It also tells whether a name holds
 * drive or directory characters, or optionally an extension dot.
 */
#include "zeclient/base/small_text.h"

#include <cstring>

namespace ze {

char* CutAtChar(char* text, char c) {
  if (text == nullptr) return text;
  // A c of #0 would match the terminator; the c != '\0' test leaves the text untouched then.
  if (char* at = std::strchr(text, c); at != nullptr && c != '\0') *at = '\0';
  return text;
}

void CutAtChar(std::string& text, char c) {
  const std::size_t at = text.find(c);
  if (at != std::string::npos) text.resize(at);
}

bool HasPathChars(std::string_view text, bool checkDot) {
  if (text.find(':') != std::string_view::npos || text.find('\\') != std::string_view::npos) {
    return true;
  }
  return checkDot && text.find('.') != std::string_view::npos;
}

bool HasPathChars(const char* text, bool checkDot) {
  if (text == nullptr) return false;
  return HasPathChars(std::string_view(text), checkDot);
}

}  // namespace ze
