/*
 * Appends a trailing backslash to a non-empty path that lacks one.
 */
#include "bde_converter/lib_keys.h"

namespace pradel {

std::string IncludeBackslash(std::string_view path) {
  std::string result(path);
  // The emptiness test comes first because back() on an empty string is undefined, and an empty
  // path must stay empty.
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

}  // namespace pradel
