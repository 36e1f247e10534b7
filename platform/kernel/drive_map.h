// The drive letters of this machine, read from [Drives] of platform.ini on every call:
// "C=/srv/dados,fixed" maps C: to /srv/dados as a fixed drive. The type after the last comma is
// one of fixed, remote, removable or cdrom (default fixed); a relative directory is taken from the
// configuration directory. With no [Drives] section, C: is <config>/drive_c, made on first use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace win {

struct MappedDrive {
  char letter = 'C';  // upper case
  std::string root;   // host directory, no trailing "/" (unless it is "/")
  UINT type = 0;
};

std::vector<MappedDrive> MappedDrives();
std::optional<MappedDrive> FindDrive(char letter);

}  // namespace win
