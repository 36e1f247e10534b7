/*
 * Implements the registry object over an INI store chosen by root key, where each key path is a
 * section and each value is a line in it. Reads go through LoadProfile's cached parse. Writes hold
 * ProfileWriteMutex, reload the file with LoadProfileForEdit, change the document and save it
 * whole. Besides the root, the object's only state is currentPath_ together with open_, and
 * OpenKey resolves paths against it.
 */
#include "platform/kernel/registry.h"

#include <mutex>

#include "platform/kernel/exception.h"
#include "platform/kernel/ini_document.h"
#include "platform/kernel/profile_store.h"
#include "platform/kernel/settings.h"

namespace win {
namespace {

std::string StoreOf(RootKey root) {
  return ConfigFile(root == RootKey::CurrentUser ? "registry-user.ini" : "registry.ini");
}

// "\Software\\A\" and "Software\A" are the same key: no leading, trailing or doubled "\".
std::string Normalize(const std::string& path) {
  std::string out;
  size_t i = 0;
  // Example: "\Software\\A\" yields the segments "Software" and "A", joined as "Software\A".
  while (i < path.size()) {
    while (i < path.size() && path[i] == '\\') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '\\') ++i;
    if (i > start) {
      if (!out.empty()) out += '\\';
      out += path.substr(start, i - start);
    }
  }
  return out;
}

// A key exists when its section is there or when a key below it is.
bool Exists(const IniDocument& document, const std::string& key) {
  // The empty path is the root, which exists even in an empty or missing file.
  if (key.empty()) return true;
  for (const std::string& section : document.SectionNames()) {
    std::string name = Normalize(section);
    if (SameAsciiText(name, key)) return true;
    // The "\" check stops "Soft" from matching a section "Software\A"; only whole leading segments
    // make an ancestor.
    if (name.size() > key.size() && name[key.size()] == '\\' &&
        SameAsciiText(std::string_view(name).substr(0, key.size()), key)) {
      return true;
    }
  }
  return false;
}

bool IsStorableName(const std::string& name) {
  // An empty name passes without IniDocument's check.
  return name.empty() || IniDocument::IsStorableKey(name);
}

std::string FullPath(const std::string& current, const std::string& path) {
  // A relative path is joined to the current one. With no key open, the joined path "\path"
  // normalises to the path itself.
  if (!path.empty() && path[0] == '\\') return Normalize(path);
  return Normalize(current + "\\" + path);
}

}  // namespace

Registry::Registry(RootKey root) : root_(root) {}

Registry::~Registry() = default;

bool Registry::OpenKey(const std::string& path, bool canCreate) {
  std::string key = FullPath(currentPath_, path);
  std::string store = StoreOf(root_);
  // This is a quick check on the cached copy. Before creating, the file is read again under the
  // write mutex, because another thread may have added the key in between.
  if (!Exists(*LoadProfile(store), key)) {
    // With canCreate false, or a path that the section syntax cannot hold, the call fails without
    // touching the file.
    if (!canCreate || !IniDocument::IsStorableSection(key)) return false;
    std::lock_guard<std::recursive_mutex> lock(ProfileWriteMutex());
    IniDocument document;
    if (!LoadProfileForEdit(store, document)) return false;
    if (!Exists(document, key)) {
      document.AddSection(key);
      if (!SaveProfile(store, document)) return false;
    }
  }
  // currentPath_ changes only on success, so a failed open leaves the previous key current.
  currentPath_ = key;
  open_ = true;
  return true;
}

bool Registry::OpenKeyReadOnly(const std::string& path) { return OpenKey(path, false); }

void Registry::CloseKey() {
  currentPath_.clear();
  open_ = false;
}

bool Registry::KeyExists(const std::string& path) {
  // Resolves against currentPath_ even after CloseKey; it is then empty, so the path is taken from
  // the root.
  return Exists(*LoadProfile(StoreOf(root_)), FullPath(currentPath_, path));
}

bool Registry::ValueExists(const std::string& name) {
  return open_ && LoadProfile(StoreOf(root_))->RawValue(currentPath_, name).has_value();
}

std::string Registry::ReadString(const std::string& name) {
  std::optional<std::string> raw;
  if (open_) raw = LoadProfile(StoreOf(root_))->RawValue(currentPath_, name);
  if (!raw) throw rtl::Exception("Failed to get data for '" + name + "'");
  return *raw;
}

void Registry::WriteString(const std::string& name, const std::string& value) {
  // Values are stored one per line, so a line break (or a name the file would read differently)
  // cannot be kept; it is refused rather than allowed to forge other keys.
  auto fail = [&] { throw rtl::Exception("Failed to set data for '" + name + "'"); };
  // An empty currentPath_ is the root, which has no section of its own, so values there are
  // refused.
  if (!open_ || currentPath_.empty() || !IsStorableName(name) ||
      !IniDocument::IsStorableValue(value)) {
    fail();
  }
  std::lock_guard<std::recursive_mutex> lock(ProfileWriteMutex());
  std::string store = StoreOf(root_);
  IniDocument document;
  if (!LoadProfileForEdit(store, document)) fail();
  document.SetValue(currentPath_, name, value);
  if (!SaveProfile(store, document)) fail();
}

bool Registry::DeleteValue(const std::string& name) {
  if (!open_) return false;
  std::lock_guard<std::recursive_mutex> lock(ProfileWriteMutex());
  std::string store = StoreOf(root_);
  IniDocument document;
  if (!LoadProfileForEdit(store, document)) return false;
  // An absent value returns false without rewriting the file.
  if (!document.RemoveValue(currentPath_, name)) return false;
  return SaveProfile(store, document);
}

std::vector<std::string> Registry::GetValueNames() {
  if (!open_) return {};
  return LoadProfile(StoreOf(root_))->KeyNames(currentPath_);
}

}  // namespace win
