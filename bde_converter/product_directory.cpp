#include "bde_converter/product_directory.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/kernel/drive_map.h"
#include "platform/kernel/files.h"
#include "platform/kernel/host_names.h"
#include "platform/kernel/text.h"

namespace pradel {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Adds the folders of `path` (split on "\" and "/") to `folders`, folding "." and ".." as Windows
// does: ".." never climbs above the drive's root.
void AddFolders(std::vector<std::string>& folders, std::string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    const size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    const std::string_view folder = path.substr(start, i - start);
    if (folder.empty() || folder == ".") continue;
    if (folder == "..") {
      if (!folders.empty()) folders.pop_back();
      continue;
    }
    folders.emplace_back(folder);
  }
}

std::string DrivePath(char letter, const std::vector<std::string>& folders) {
  std::string path = std::string(1, static_cast<char>(std::toupper(letter))) + ":\\";
  for (size_t i = 0; i < folders.size(); ++i) path += (i == 0 ? "" : "\\") + folders[i];
  return path;
}

// The drive's directory as the system names it once links are followed; as given when it cannot.
std::string RealPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

// A host path's place on the mapped drive whose directory holds it (the innermost one when
// drives nest); empty when no drive holds it.
std::string DrivePathOfHostPath(std::string_view hostPath) {
  std::vector<std::string> parts;
  AddFolders(parts, hostPath);
  std::string host;
  for (const std::string& part : parts) host += "/" + part;
  if (host.empty()) host = "/";
  std::string best;
  size_t bestLength = 0;
  for (const win::MappedDrive& drive : win::MappedDrives()) {
    for (const std::string& root : {drive.root, RealPath(drive.root)}) {
      const std::string prefix = root == "/" ? "/" : root + "/";
      if (host != root && host.compare(0, prefix.size(), prefix) != 0) continue;
      if (!best.empty() && root.size() <= bestLength) continue;
      std::vector<std::string> below;
      if (host != root) AddFolders(below, std::string_view(host).substr(prefix.size()));
      std::vector<std::string> folders;
      for (const std::string& name : below) folders.push_back(win::FromHostName(name));
      best = DrivePath(drive.letter, folders);
      bestLength = root.size();
    }
  }
  return best;
}

// The current directory as a drive path's letter and folders; false when it lies on no drive.
bool CurrentDrivePlace(char& letter, std::vector<std::string>& folders) {
  const std::string current = win::GetCurrentDir();
  if (!HasDriveLetter(current)) return false;
  letter = current[0];
  AddFolders(folders, std::string_view(current).substr(2));
  return true;
}

}  // namespace

std::string FullProductDirectory(const std::string& directory) {
  if (rtl::Trim(directory).empty()) return {};
  std::string_view rest = directory;
  // "\\host\share" names another machine, where no drive of this one stands.
  if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') return {};
  if (rest[0] == '/') return DrivePathOfHostPath(rest);

  char letter = 0;
  std::vector<std::string> folders;
  if (HasDriveLetter(rest)) {
    letter = rest[0];
    if (!win::FindDrive(static_cast<char>(std::toupper(letter)))) return {};
    rest.remove_prefix(2);
    // "C:CONTABIL" goes on from the current directory when that is on drive C:, else from C:\.
    char currentLetter = 0;
    std::vector<std::string> current;
    if ((rest.empty() || !IsSeparator(rest[0])) && CurrentDrivePlace(currentLetter, current) &&
        std::toupper(currentLetter) == std::toupper(letter)) {
      folders = current;
    }
  } else {
    if (!CurrentDrivePlace(letter, folders)) return {};
    // "\BREVANT" starts at the root of the current directory's drive.
    if (IsSeparator(rest[0])) folders.clear();
  }
  AddFolders(folders, rest);
  return DrivePath(letter, folders);
}

}  // namespace pradel
