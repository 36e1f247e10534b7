// The product directory as the converter registers it. The server keeps an alias's path as a
// Windows path with a drive letter and resolves it through its own drive map, so a directory the
// user gives relative to the program's current directory (".", "..", "CONTABIL", "\BREVANT",
// "C:CONTABIL") or as a host path must first become the full path that it names here: its drive
// letter, then its folders, with "." and ".." folded away. A directory on no mapped drive (or
// behind a network share) has no such name and is refused.
#pragma once

#include <string>

namespace pradel {

// The full Windows path of `directory` (win::ExpandFileName); empty when it cannot be named so,
// blanks included.
std::string FullProductDirectory(const std::string& directory);

}  // namespace pradel
