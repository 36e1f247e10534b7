// Two small tests and cuts on texts.
#pragma once

#include <string>
#include <string_view>

namespace ze {

// Ends a #0-terminated text at the first c (that c becomes #0, in place); returns the text. A null
// text, or one without c, is returned unchanged.
char* CutAtChar(char* text, char c);
// The same on a string: cut before the first c.
void CutAtChar(std::string& text, char c);

// True when the text holds ':' or '\'; otherwise true only when checkDot is set and it holds '.'.
// A null text is no path.
bool HasPathChars(const char* text, bool checkDot);
bool HasPathChars(std::string_view text, bool checkDot);

}  // namespace ze
