// Windows paths on the host: drive letters, case-blind names and the current directory.
#include "platform/kernel/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/kernel/drive_map.h"
#include "platform/kernel/host_names.h"
#include "platform/kernel/text.h"

namespace win {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// "\\host\share", either separator after the first "\" ("\/host/share" too). A path that starts
// with "/" is a host path.
bool IsNetworkShare(const std::string& path) {
  return path.size() >= 2 && path[0] == '\\' && IsSeparator(path[1]);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool Exists(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

// The entry of dir whose name equals the Windows-1252 name without regard to case; the exact
// spelling wins, then the first in byte order so the choice never depends on the directory's order.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::string host = ToHostName(name);
  if (Exists(Join(dir, host))) return host;
  if (host != name && Exists(Join(dir, name))) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string wanted = rtl::AnsiUpperCase(name);
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (rtl::AnsiUpperCase(FromHostName(entry)) == wanted && (best.empty() || entry < best)) {
      best = entry;
    }
  }
  ::closedir(d);
  return best;
}

struct Token {
  std::string name;
  bool host;  // already a name on disk
};

// Splits on "\" and "/" and folds "." and ".."; ".." never climbs above the start. Windows names
// lose their trailing dots and blanks; host names (windowsNames false) are kept whole.
void AddComponents(std::vector<Token>& tokens, std::string_view path, bool windowsNames = true) {
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    std::string part(path.substr(start, i - start));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!tokens.empty()) tokens.pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of a name: "NOTES." is "NOTES".
    while (windowsNames && !part.empty() && (part.back() == '.' || part.back() == ' '))
      part.pop_back();
    if (!part.empty()) tokens.push_back(Token{part, false});
  }
}

void AddHostComponents(std::vector<Token>& tokens, const std::string& hostPath) {
  size_t i = 0;
  while (i < hostPath.size()) {
    while (i < hostPath.size() && hostPath[i] == '/') ++i;
    size_t start = i;
    while (i < hostPath.size() && hostPath[i] != '/') ++i;
    if (i > start) tokens.push_back(Token{hostPath.substr(start, i - start), true});
  }
}

// None when the current directory cannot be read (deleted, or longer than the system's path
// limit): what goes on from it then names nothing, rather than a place below "/".
std::optional<std::string> HostCurrentDir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// The mapped drive holding a host path, and the path below its root.
struct DrivePlace {
  MappedDrive drive;
  std::string rest;  // "" or "a/b"
};

std::optional<DrivePlace> PlaceOnDrive(const std::string& host) {
  std::optional<DrivePlace> best;
  size_t bestLength = 0;
  for (const MappedDrive& d : MappedDrives()) {
    for (const std::string& root : {d.root, RealPath(d.root)}) {
      std::string prefix = root == "/" ? "/" : root + "/";
      std::string rest;
      if (host == root) {
        rest.clear();
      } else if (host.compare(0, prefix.size(), prefix) == 0) {
        rest = host.substr(prefix.size());
      } else {
        continue;
      }
      if (!best || root.size() > bestLength) {
        best = DrivePlace{d, rest};
        bestLength = root.size();
      }
    }
  }
  return best;
}

// The host path below `host` that the names lead to: each matched on disk while the folders
// exist, the rest spelt for the host as given.
std::string FollowNames(std::string host, const std::vector<Token>& tokens) {
  bool matching = true;
  for (const Token& t : tokens) {
    std::string name;
    if (t.host) {
      name = t.name;
    } else if (matching) {
      name = MatchEntry(host, t.name);
      if (name.empty()) {
        matching = false;
        name = ToHostName(t.name);
      }
    } else {
      name = ToHostName(t.name);
    }
    host = Join(host, name);
  }
  return host;
}

// Whether the folders taken from the host (the leading host tokens: the current directory's, a
// host path's), below the drive's directory `dir`, are each named by their Windows spelling: one
// Windows name that leads back to that very folder. A character Windows-1252 lacks ("日本" is
// spelt "??", which a sibling "中国" matches too), a trailing dot or blank ("NOTES." is "NOTES")
// or a "\" inside the name would name another folder, or none.
bool SpeltBack(std::string dir, const std::vector<Token>& tokens) {
  for (const Token& t : tokens) {
    if (!t.host) break;
    if (!SpeltInAnsi(t.name)) return false;
    const std::string windowsName = FromHostName(t.name);
    std::vector<Token> spelt;
    AddComponents(spelt, windowsName);
    if (spelt.size() != 1 || spelt[0].name != windowsName) return false;
    const std::string folder = Join(dir, t.name);
    if (FollowNames(dir, spelt) != folder) return false;
    dir = folder;
  }
  return true;
}

// The Windows path of a place on a drive: host names spelt back as Windows names.
std::string DrivePath(char letter, const std::vector<Token>& tokens) {
  std::string out = std::string(1, letter) + ":\\";
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += '\\';
    out += tokens[i].host ? FromHostName(tokens[i].name) : tokens[i].name;
  }
  return out;
}

}  // namespace

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  for (const MappedDrive& d : MappedDrives()) mask |= 1u << (d.letter - 'A');
  return mask;
}

UINT GetDriveType(const std::string& root) {
  if (root.empty()) {
    const std::optional<std::string> cwd = HostCurrentDir();
    const std::optional<DrivePlace> place = cwd ? PlaceOnDrive(*cwd) : std::nullopt;
    return place ? place->drive.type : DRIVE_NO_ROOT_DIR;
  }
  if (!HasDriveLetter(root)) return DRIVE_NO_ROOT_DIR;
  auto drive = FindDrive(root[0]);
  return drive ? drive->type : DRIVE_NO_ROOT_DIR;
}

std::string ResolvePath(const std::string& path) {
  if (path.empty()) return {};
  std::string root;
  std::vector<Token> tokens;
  std::string_view rest = path;
  if (HasDriveLetter(path)) {
    auto drive = FindDrive(path[0]);
    if (!drive) return {};
    root = drive->root;
    rest.remove_prefix(2);
    if (rest.empty() || !IsSeparator(rest[0])) {
      // "C:NAME" is relative to the current directory when that is on the same drive.
      const std::optional<std::string> cwd = HostCurrentDir();
      if (!cwd) return {};
      auto place = PlaceOnDrive(*cwd);
      if (place && place->drive.letter == drive->letter) AddHostComponents(tokens, place->rest);
    }
  } else if (IsNetworkShare(path)) {
    return {};  // nothing here stands behind one
  } else if (path[0] == '/') {
    root = "/";
  } else {
    const std::optional<std::string> cwd = HostCurrentDir();
    if (!cwd) return {};
    auto place = PlaceOnDrive(*cwd);
    if (path[0] == '\\') {
      root = place ? place->drive.root : "/";
    } else if (place) {
      root = place->drive.root;
      AddHostComponents(tokens, place->rest);
    } else {
      root = "/";
      AddHostComponents(tokens, *cwd);
    }
  }
  AddComponents(tokens, rest);
  return FollowNames(root, tokens);
}

bool FileExists(const std::string& path) {
  std::string host = ResolvePath(path);
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  std::string host = ResolvePath(path);
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetCurrentDir() {
  const std::string cwd = HostCurrentDir().value_or("/");
  auto place = PlaceOnDrive(cwd);
  if (!place) return cwd;
  std::vector<Token> parts;
  AddHostComponents(parts, place->rest);
  return DrivePath(place->drive.letter, parts);
}

std::string ExpandFileName(const std::string& path) {
  if (path.empty() || IsNetworkShare(path)) return {};
  std::string_view rest = path;
  std::optional<DrivePlace> place;
  if (path[0] == '/') {
    // A host path, its "." and ".." folded and its names found as the drive map finds them, but
    // whole: on the host "NOTES." is a name of its own. The drive is the one that holds it.
    std::vector<Token> names;
    AddComponents(names, path, false);
    place = PlaceOnDrive(FollowNames("/", names));
    rest = {};
  } else if (HasDriveLetter(path)) {
    const std::optional<MappedDrive> drive = FindDrive(path[0]);
    if (!drive) return {};
    rest.remove_prefix(2);
    place = DrivePlace{*drive, ""};
    // "C:NAME" goes on from the current directory when that is on the same drive.
    if (rest.empty() || !IsSeparator(rest[0])) {
      const std::optional<std::string> cwd = HostCurrentDir();
      if (!cwd) return {};
      const std::optional<DrivePlace> current = PlaceOnDrive(*cwd);
      if (current && current->drive.letter == drive->letter) place = current;
    }
  } else {
    const std::optional<std::string> cwd = HostCurrentDir();
    if (!cwd) return {};
    place = PlaceOnDrive(*cwd);
    // "\NAME" starts at the root of the current directory's drive.
    if (place && IsSeparator(path[0])) place->rest.clear();
  }
  if (!place) return {};
  std::vector<Token> tokens;
  AddHostComponents(tokens, place->rest);
  AddComponents(tokens, rest);
  if (!SpeltBack(place->drive.root, tokens)) return {};
  return DrivePath(place->drive.letter, tokens);
}

bool SetCurrentDir(const std::string& path) {
  std::string host = ResolvePath(path);
  if (host.empty()) {
    SetLastOsError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (::chdir(host.c_str()) != 0) {
    SetLastOsError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : WindowsErrorOf(errno));
    return false;
  }
  return true;
}

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return HostCurrentDir().value_or("/") + "/";
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace win
