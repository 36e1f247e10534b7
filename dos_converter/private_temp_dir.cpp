/*
 * Makes a folder under the system temporary folder with a random hexadecimal name and mode 0700,
 * and removes it with all its contents when the object is destroyed.
 */
#include "dos_converter/private_temp_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/kernel/exception.h"

namespace gralen {

TPrivateTempDir::TPrivateTempDir() {
  std::error_code error;
  const std::string base = std::filesystem::temp_directory_path(error).string();
  if (error) throw rtl::Exception("No temporary folder: " + error.message());
  std::random_device random;
  // Up to 100 random names are tried. Only a name already taken leads to another try, and any
  // other mkdir failure stops the loop and is reported with its errno.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/gralen-%08x%08x", random(), random());
    const std::string candidate = base + name;
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate + "/";
      return;
    }
    if (errno != EEXIST) break;
  }
  throw rtl::Exception("Cannot make a temporary folder in " + base + ": " + std::strerror(errno));
}

TPrivateTempDir::~TPrivateTempDir() {
  std::error_code error;
  // Removal errors go into the error_code, so the destructor does not throw.
  std::filesystem::remove_all(path_, error);
}

}  // namespace gralen
