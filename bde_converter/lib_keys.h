// The converter's one path helper, shared by its window and its names.
#pragma once

#include <string>
#include <string_view>

namespace pradel {

// `path` with "\" appended when it is not empty and does not end in "\". An empty path stays
// empty, so that it keeps meaning "the current directory".
std::string IncludeBackslash(std::string_view path);

}  // namespace pradel
