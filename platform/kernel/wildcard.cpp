/*
 * Matches a file name against a Windows-style mask after upper-casing both. MatchesWildcard
 * rewrites the mask ("*.*" to "*", trailing dots meaning "no dot in the name"), then hands it to
 * the recursive Match.
 */
#include "platform/kernel/wildcard.h"

#include <string>

#include "platform/kernel/text.h"

namespace win {
namespace {

bool Match(std::string_view m, std::string_view n) {
  while (!m.empty()) {
    char c = m[0];
    if (c == '*') {
      while (!m.empty() && m[0] == '*') m.remove_prefix(1);
      if (m.empty()) return true;
      // i runs up to n.size() inclusive, so a star may also take the whole rest of the name.
      for (size_t i = 0; i <= n.size(); ++i) {
        if (Match(m, n.substr(i))) return true;
      }
      return false;
    }
    if (c == '?') {
      // Matches one character, or nothing where the name ends or reaches its dot.
      if (!n.empty() && n[0] != '.' && Match(m.substr(1), n.substr(1))) return true;
      // "?" takes nothing here, so "A?" matches "A".
      if ((n.empty() || n[0] == '.') && Match(m.substr(1), n)) return true;
      if (!n.empty() && n[0] == '.' && Match(m.substr(1), n.substr(1))) return true;
      return false;
    }
    if (n.empty() || c != n[0]) return false;
    m.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

}  // namespace

bool MatchesWildcard(std::string_view mask, std::string_view name) {
  std::string m = rtl::AnsiUpperCase(mask);
  std::string n = rtl::AnsiUpperCase(name);
  if (m == "*.*") m = "*";
  // For example, "*." rejects "A.TXT" below but becomes "*" and matches "README". The lone mask
  // "." is left as it is.
  if (!m.empty() && m.back() == '.' && m != ".") {
    if (n.find('.') != std::string::npos) return false;
    while (!m.empty() && m.back() == '.') m.pop_back();
  }
  return Match(m, n);
}

}  // namespace win
