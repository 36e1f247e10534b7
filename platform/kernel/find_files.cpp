// Directory listing with Windows wildcard rules.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/kernel/files.h"
#include "platform/kernel/host_names.h"
#include "platform/kernel/text.h"
#include "platform/kernel/wildcard.h"

namespace win {
namespace {

// Attribute bits an entry may carry only if the caller also asked for them in attr; faReadOnly and
// faArchive never cause an entry to be skipped.
constexpr int kSpecial = faHidden | faSysFile | faDirectory;

// Builds attributes from stat alone: directories get faDirectory instead of faArchive, names
// starting with a dot count as hidden, and a missing owner-write bit marks the entry read-only.
int Attributes(const std::string& name, const struct stat& st) {
  int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if (!name.empty() && name[0] == '.') attr |= faHidden;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  return attr;
}

struct Listing {
  int error = 0;
  std::vector<SearchRec> matches;
};

Listing List(const std::string& pattern, int attr) {
  Listing result;
  size_t cut = pattern.find_last_of("\\/");
  // A drive prefix with no separator, such as "C:*.txt", splits after the colon, so the directory
  // is "C:" and the mask is "*.txt".
  if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string dir = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (mask.empty()) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  std::string host = ResolvePath(dir);
  // An empty resolved path is reported as path-not-found, the same as a failed opendir.
  DIR* d = host.empty() ? nullptr : ::opendir(host.c_str());
  if (d == nullptr) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  while (const dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    std::string name = FromHostName(entry);
    if (!MatchesWildcard(mask, name)) continue;
    struct stat st;
    std::string full = host == "/" ? "/" + entry : host + "/" + entry;
    if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link
    // Sockets, FIFOs and devices are left out; only regular files and directories are listed.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    int a = Attributes(entry, st);
    // Example: a hidden directory (faHidden|faDirectory) searched with attr = faDirectory still
    // has faHidden left over, so it is dropped.
    if ((a & kSpecial & ~attr) != 0) continue;
    SearchRec rec;
    rec.Name = name;
    rec.Attr = a;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    result.matches.push_back(std::move(rec));
  }
  ::closedir(d);
  // Orders names case-insensitively by comparing upper-case copies; stable_sort keeps readdir
  // order for names that are equal once upper-cased.
  std::stable_sort(result.matches.begin(), result.matches.end(),
                   [](const SearchRec& a, const SearchRec& b) {
                     return rtl::AnsiUpperCase(a.Name) < rtl::AnsiUpperCase(b.Name);
                   });
  // An empty result counts as not found, so FindFirst never calls Fill on an empty vector.
  if (result.matches.empty()) result.error = ERROR_FILE_NOT_FOUND;
  return result;
}

void Fill(SearchRec& rec) {
  // Copies the entry at rec.next and advances; the caller must first check that rec.next is below
  // the size.
  const SearchRec& next = (*rec.pending)[rec.next++];
  rec.Name = next.Name;
  rec.Attr = next.Attr;
  rec.Size = next.Size;
}

}  // namespace

int FindFirst(const std::string& pattern, int attr, SearchRec& rec) {
  // Drops any earlier search, so a reused rec starts fresh even when this call fails.
  FindClose(rec);
  Listing listing = List(pattern, attr);
  if (listing.error != 0) {
    SetLastOsError(static_cast<DWORD>(listing.error));
    return listing.error;
  }
  // rec holds the sorted matches, and FindNext walks them by index without reading the directory
  // again.
  rec.pending = std::make_shared<std::vector<SearchRec>>(std::move(listing.matches));
  rec.next = 0;
  Fill(rec);
  return 0;
}

int FindNext(SearchRec& rec) {
  if (!rec.pending || rec.next >= rec.pending->size()) {
    SetLastOsError(ERROR_NO_MORE_FILES);
    return ERROR_NO_MORE_FILES;
  }
  Fill(rec);
  return 0;
}

void FindClose(SearchRec& rec) {
  rec.pending.reset();
  rec.next = 0;
}

std::vector<SearchRec> ListFiles(const std::string& pattern, int attr) {
  // Errors are dropped here: a failed listing simply returns an empty vector.
  return List(pattern, attr).matches;
}

}  // namespace win
