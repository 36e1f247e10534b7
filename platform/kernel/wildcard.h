// Windows file-name wildcards: "*" any run, "?" one character (or none at the end of the name or
// before its dot); "*.*" is "*"; a mask ending in "." matches only names without a dot, so "*."
// lists the files that have no extension. Letters match without regard to case, accented ones too.
#pragma once

#include <string_view>

namespace win {

bool MatchesWildcard(std::string_view mask, std::string_view name);

}  // namespace win
