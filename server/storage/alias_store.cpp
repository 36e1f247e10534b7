#include "server/storage/alias_store.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "server/storage/database_path.h"
#include "server/storage/key_order.h"
#include "server/storage/storage_error.h"

namespace zesrv::storage {
namespace {

constexpr uint16_t kInvalidAliasName = 0x273C;
constexpr uint16_t kAliasExists = 0x3C20;
constexpr uint16_t kInvalidAliasPath = 0x3C22;
constexpr size_t kMaxAliasName = 31;
constexpr size_t kMaxAliasPath = 219;
constexpr char kSection[] = "[Aliases]";

bool IsControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxAliasName && name.front() != '[' &&
         name.front() != ';' && name.front() != ' ' && name.back() != ' ' &&
         name.find('=') == std::string::npos &&
         std::none_of(name.begin(), name.end(), IsControl);
}

}  // namespace

std::vector<Alias> AliasStore::List() const {
  std::vector<Alias> aliases;
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // Every carriage return before the line's end is part of the end: a path never ends in one,
    // so an alias reads back the same after the file is written again.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      inSection = CompareText(line, kSection, true) == 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    Alias alias{line.substr(0, eq), line.substr(eq + 1)};
    if (ValidName(alias.name)) aliases.push_back(std::move(alias));
  }
  return aliases;
}

void AliasStore::Add(const std::string& name, const std::string& path) {
  if (!ValidName(name))
    throw StorageError(kInvalidAliasName, "\"" + name + "\" cannot be an alias name");
  if (path.size() > kMaxAliasPath || !IsDatabasePath(path))
    throw StorageError(kInvalidAliasPath, "\"" + path + "\" is no database path");
  std::vector<Alias> aliases = List();
  if (std::any_of(aliases.begin(), aliases.end(),
                  [&](const Alias& a) { return CompareText(a.name, name, true) == 0; }))
    throw StorageError(kAliasExists, "the alias " + name + " exists already");
  aliases.push_back(Alias{name, path});

  std::ostringstream text;
  text << kSection << "\n";
  for (const Alias& a : aliases) text << a.name << "=" << a.path << "\n";
  const std::string bytes = text.str();
  const std::string temp = file_ + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  ok = ok && ::rename(temp.c_str(), file_.c_str()) == 0;
  if (!ok) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw StorageError(codes::kWriteFailure, "cannot write " + file_ + ": " + why);
  }
}

}  // namespace zesrv::storage
