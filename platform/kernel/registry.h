// The registry, as the class library's registry object offers it. HKEY_LOCAL_MACHINE lives in
// registry.ini of the configuration directory (HKEY_CURRENT_USER in registry-user.ini beside it):
// one section per key path, "[Software\A\B]" (no leading backslash; paths compare without regard
// to ASCII case), and "name=value" lines whose value is every byte after the first "=" up to the
// end of the line, never trimmed, so "TCP/IP " keeps its blank. A missing file reads as a registry
// with no keys. Text is Windows-1252. A value holding a line break (or a name holding "=") cannot
// be stored in that form; writing one raises instead of letting it forge other lines.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace win {

enum class RootKey { LocalMachine, CurrentUser };

class Registry {
 public:
  explicit Registry(RootKey root = RootKey::LocalMachine);
  ~Registry();

  RootKey root() const { return root_; }
  void SetRootKey(RootKey root) { root_ = root; }

  // Opens a key. A path with a leading "\" is absolute; otherwise it is relative to the key open
  // now. With canCreate a missing key is made (and written out). False when it does not exist.
  bool OpenKey(const std::string& path, bool canCreate);
  bool OpenKeyReadOnly(const std::string& path);
  void CloseKey();
  bool KeyExists(const std::string& path);
  std::string CurrentPath() const { return currentPath_; }

  bool ValueExists(const std::string& name);
  // The value as stored; an absent value raises rtl::Exception as the class library's does.
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames();

 private:
  RootKey root_;
  std::string currentPath_;
  bool open_ = false;
};

}  // namespace win
