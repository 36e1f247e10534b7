// For fuzz targets that write their input to files: a directory of the process's own, in memory
// where the machine has /dev/shm (the fuzzer writes a file per input), made on the first call and
// removed when the process ends. It is never destroyed before then, so whatever a target leaves
// running (a server thread, the components) may still use it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace win::testing {

// `name` tells the directories of different targets apart; only the first call's counts.
inline const std::filesystem::path& FuzzScratchDirectory(const std::string& name) {
  static const std::filesystem::path* directory = [&name] {
    std::string shared = "/dev/shm/ze-" + name + "-XXXXXX";
    std::string temporary = "/tmp/ze-" + name + "-XXXXXX";
    const char* made = ::mkdtemp(shared.data());
    if (made == nullptr) made = ::mkdtemp(temporary.data());
    if (made == nullptr) std::abort();
    auto* path = new std::filesystem::path(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzScratchDirectory(""), ignored);
    });
    return path;
  }();
  return *directory;
}

}  // namespace win::testing
