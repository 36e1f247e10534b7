/*
 * Finds, checks, lists, deletes and renames table files in one directory. A table file is a
 * regular file whose name ends in kTableFileExtension, compared with SameFolded. ForEachTableFile
 * reads the directory once and hands each such file to a callback. FindTableFile prefers the exact
 * spelling and otherwise takes the matching path that sorts lowest; RenameTableFile uses it to
 * refuse a name another table already has. System failures become StorageError with errno's text.
 */
#include "server/storage/table_directory.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/kernel/wildcard.h"
#include "server/storage/key_order.h"
#include "server/storage/storage_error.h"
#include "server/storage/table_file.h"
#include "zeclient/base/data_dictionary_descriptors.h"

namespace zesrv::storage {
namespace {

constexpr size_t kExtensionLength = 4;  // ".ZED"

bool SameFolded(std::string_view a, std::string_view b) {
  // Strings of different lengths are unequal without calling CompareText.
  return a.size() == b.size() && CompareText(a, b, true) == 0;
}

bool HasTableExtension(std::string_view file) {
  // The name must be longer than the extension, so a file named only by the extension is not a
  // table.
  return file.size() > kExtensionLength &&
         SameFolded(file.substr(file.size() - kExtensionLength), kTableFileExtension);
}

template <typename Visit>
void ForEachTableFile(const std::string& directory, Visit visit) {
  DIR* dir = ::opendir(directory.c_str());
  // A directory that cannot be opened raises kCannotOpen rather than giving an empty result.
  if (dir == nullptr) {
    throw StorageError(codes::kCannotOpen,
                       "cannot read the directory " + directory + ": " + std::strerror(errno));
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view file(entry->d_name);
    if (!HasTableExtension(file)) continue;
    struct stat st {};
    const std::string path = directory + "/" + std::string(file);
    // Entries whose stat fails, or that are not regular files, are skipped silently. stat follows
    // symbolic links, so a link to a regular file counts.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    visit(file, path, st);
  }
  ::closedir(dir);
}

}  // namespace

std::string CheckTableName(std::string_view name) {
  // The extension is stripped once before the checks, so "Orders.ZED" is checked and returned as
  // "Orders".
  if (HasTableExtension(name)) name.remove_suffix(kExtensionLength);
  const bool valid =
      !name.empty() && name.size() <= static_cast<size_t>(ze::kMaxTableNameLength) &&
      name.front() != '.' && std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<uint8_t>(ch);
        // Control characters, DEL and the characters in this set are refused; a leading '.' is
        // refused above.
        return c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", ch) != nullptr;
      });
  if (!valid)
    throw StorageError(codes::kInvalidTableName, "\"" + std::string(name) + "\" is no table name");
  return std::string(name);
}

std::optional<std::string> FindTableFile(const std::string& directory, std::string_view name) {
  const std::string wanted = std::string(name) + kTableFileExtension;
  std::optional<std::string> found;
  bool exact = false;
  ForEachTableFile(directory, [&](std::string_view file, const std::string& path,
                                  const struct stat&) {
    // After an exact match, later entries are ignored. Among matches that differ only in case, the
    // lowest path is kept, so the result does not depend on readdir's order.
    if (exact || !SameFolded(file, wanted)) return;
    exact = file == wanted;
    if (exact || !found || path < *found) found = path;
  });
  return found;
}

std::string NewTableFile(const std::string& directory, std::string_view name) {
  // The path is only built; nothing checks whether the file exists.
  return directory + "/" + std::string(name) + kTableFileExtension;
}

std::vector<TableEntry> ListTables(const std::string& directory, std::string_view wildcard) {
  std::vector<TableEntry> tables;
  ForEachTableFile(directory, [&](std::string_view file, const std::string&,
                                  const struct stat& st) {
    const std::string_view stem = file.substr(0, file.size() - kExtensionLength);
    if (stem.size() > static_cast<size_t>(ze::kMaxTableNameLength)) return;
    // An empty wildcard lists every table. Otherwise either the stem or the full file name may
    // match.
    if (!wildcard.empty() && !win::MatchesWildcard(wildcard, stem) &&
        !win::MatchesWildcard(wildcard, file))
      return;
    tables.push_back(TableEntry{std::string(stem),
                                std::string(file.substr(file.size() - kExtensionLength + 1)),
                                static_cast<uint64_t>(st.st_size)});
  });
  // Names are sorted in byte order, with case kept.
  std::sort(tables.begin(), tables.end(),
            [](const TableEntry& a, const TableEntry& b) { return a.name < b.name; });
  return tables;
}

void DeleteTableFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    // A missing file raises kNoSuchTable; any other failure raises kCannotDelete.
    throw StorageError(errno == ENOENT ? codes::kNoSuchTable : codes::kCannotDelete,
                       "cannot delete " + path + ": " + std::strerror(errno));
  }
}

void RenameTableFile(const std::string& from, const std::string& directory, std::string_view to) {
  const std::optional<std::string> existing = FindTableFile(directory, to);
  // A new spelling of the same name is a rename; another table of that name is not replaced.
  if (existing && *existing != from)
    throw StorageError(codes::kTableExists, "a table " + std::string(to) + " exists already");
  const std::string target = NewTableFile(directory, to);
  if (::rename(from.c_str(), target.c_str()) != 0) {
    throw StorageError(errno == ENOENT ? codes::kNoSuchTable : codes::kCannotRename,
                       "cannot rename " + from + ": " + std::strerror(errno));
  }
}

}  // namespace zesrv::storage
