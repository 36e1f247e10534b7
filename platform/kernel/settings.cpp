/*
 * Works out the configuration directory afresh on each call from ZE_CONFIG_DIR, XDG_CONFIG_HOME or
 * the home directory, creating it when it changes, and reads platform.ini through LoadProfile.
 * PlatformSetting trims the raw value and falls back to the default when the value is missing or
 * blank. PlatformSettingInt and RuntimeDirectory are both built on it, and RuntimeDirectory
 * anchors a relative setting at the configuration directory.
 */
#include "platform/kernel/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/kernel/ini_document.h"
#include "platform/kernel/profile_store.h"

namespace win {
namespace {

// An unset and an empty variable count alike, so setting one to "" clears an override.
std::string NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string HomeDirectory() {
  std::string home = NonEmptyEnv("HOME");
  if (!home.empty()) return home;
  // With HOME unset or empty, the effective user's password entry is asked, and /tmp is the last
  // resort.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

void MakeDirectories(const std::string& path) {
  std::error_code ec;
  // The error_code swallows failures: a directory that cannot be made only shows when a file in it
  // fails to open.
  std::filesystem::create_directories(path, ec);
}

// The configuration directory is looked up on every call, often for every record converted, so
// the last one made is remembered and not made again.
void MakeConfigDirectory(const std::string& path) {
  static std::mutex mutex;
  static std::string made;
  std::lock_guard<std::mutex> lock(mutex);
  if (path == made) return;
  MakeDirectories(path);
  made = path;
}

}  // namespace

std::string ConfigDirectory() {
  std::string dir = NonEmptyEnv("ZE_CONFIG_DIR");
  if (dir.empty()) {
    std::string base = NonEmptyEnv("XDG_CONFIG_HOME");
    if (base.empty()) base = HomeDirectory() + "/.config";
    dir = base + "/zovadezare";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  MakeConfigDirectory(dir);
  return dir;
}

std::string ConfigFile(const std::string& name) { return ConfigDirectory() + "/" + name; }

std::string PlatformSetting(const std::string& section, const std::string& key,
                            const std::string& defaultValue) {
  auto document = LoadProfile(ConfigFile("platform.ini"));
  std::optional<std::string> raw = document->RawValue(section, key);
  if (!raw) return defaultValue;
  std::string value = TrimBlanks(*raw);
  return value.empty() ? defaultValue : value;
}

int PlatformSettingInt(const std::string& section, const std::string& key, int defaultValue) {
  std::string text = PlatformSetting(section, key, "");
  if (text.empty()) return defaultValue;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // Rejects overflow, no digits and trailing text: "12x" stops at 'x' and yields the default, and
  // 99999999999 parses but exceeds INT32_MAX.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
    return defaultValue;
  }
  return static_cast<int>(v);
}

std::string RuntimeDirectory() {
  std::string config = ConfigDirectory();
  std::string dir = PlatformSetting("Runtime", "Directory", config + "/run");
  // A relative directory is taken from the configuration directory, not from wherever the
  // program happened to be started.
  if (dir[0] != '/') dir = config + "/" + dir;
  MakeDirectories(dir);
  return dir;
}

}  // namespace win
