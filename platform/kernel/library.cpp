/*
 * Keeps a process-wide table of named entry-point tables, and LoadLibrary, GetProcAddress and
 * FreeLibrary all work on it under one mutex. RegisterLibrary fills a table under its normalised
 * name. LoadLibrary counts loads and hands out a handle on the first one; GetProcAddress maps that
 * handle back to the name, and FreeLibrary withdraws the handle when the count drops to zero. The
 * scoped switches and an environment list hide libraries or entry points without touching the
 * registered tables, and each failure records its code in a per-thread variable.
 */
#include "platform/kernel/library.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace win {
namespace {

// Library names compare without case and without the ".DLL" extension.
std::string NormalName(const std::string& name) {
  std::string result;
  result.reserve(name.size());
  for (char c : name) {
    // Only ASCII a-z is folded; other bytes, including Windows-1252 letters, compare exactly.
    result.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // The size test keeps a bare ".dll" as ".DLL". For example, "TestLib.dll" becomes "TESTLIB.DLL"
  // and then "TESTLIB".
  if (result.size() > 4 && result.compare(result.size() - 4, 4, ".DLL") == 0) {
    result.resize(result.size() - 4);
  }
  return result;
}

// loads counts outstanding successful LoadLibrary calls; handle is nonzero only while loads is
// above zero.
struct Library {
  std::map<std::string, FARPROC> entryPoints;
  int loads = 0;
  HMODULE handle = 0;
};

struct LibraryTable {
  std::mutex mutex;
  std::map<std::string, Library> libraries;  // by normal name
  std::map<HMODULE, std::string> handles;
  std::multiset<std::string> missingLibraries;
  // Multisets, so nested scoped switches for the same name each add one entry, and each destructor
  // removes only its own.
  std::multiset<std::pair<std::string, std::string>> missingEntryPoints;
  // Handles step by 0x10000 and are never handed out twice, so a handle freed to zero stays
  // invalid even after the library loads again.
  HMODULE nextHandle = 0x10000;
};

// Never destroyed: modules register from static initialisers and may load at exit.
LibraryTable& Table() {
  static LibraryTable* const table = new LibraryTable();
  return *table;
}

thread_local DWORD t_lastError = 0;

// The variable is read on every LoadLibrary, so a change takes effect at the next load. Items are
// split on ',' or ';', trimmed of spaces and normalised: "OTHER.DLL; testlib.dll" yields "OTHER"
// and "TESTLIB". An item of only spaces is skipped.
bool MissingByEnvironment(const std::string& normal) {
  const char* list = std::getenv("ZE_MISSING_LIBRARIES");
  if (list == nullptr) return false;
  std::string item;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == ';' || *p == '\0') {
      size_t first = item.find_first_not_of(' ');
      size_t last = item.find_last_not_of(' ');
      if (first != std::string::npos &&
          NormalName(item.substr(first, last - first + 1)) == normal) {
        return true;
      }
      item.clear();
      if (*p == '\0') break;
    } else {
      item.push_back(*p);
    }
  }
  return false;
}

}  // namespace

HMODULE LoadLibrary(const std::string& name) {
  const std::string normal = NormalName(name);
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.libraries.find(normal);
  // A hidden library fails before its count moves, so no FreeLibrary is owed for the failed call.
  if (it == table.libraries.end() || table.missingLibraries.count(normal) != 0 ||
      MissingByEnvironment(normal)) {
    t_lastError = ERROR_MOD_NOT_FOUND;
    return 0;
  }
  Library& library = it->second;
  // Only the first load mints a handle, and later loads return the same one. In a fresh process
  // the first library loaded gets 0x10000 and the next gets 0x20000.
  if (library.loads++ == 0) {
    library.handle = table.nextHandle;
    table.nextHandle += 0x10000;
    table.handles[library.handle] = normal;
  }
  return library.handle;
}

FARPROC GetProcAddress(HMODULE module, const std::string& name) {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto handle = table.handles.find(module);
  if (handle == table.handles.end()) {
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // handles only holds names that were found in libraries, so this lookup hits an existing entry.
  const Library& library = table.libraries[handle->second];
  auto entry = library.entryPoints.find(name);
  // Entry-point names match exactly, unlike library names.
  if (entry == library.entryPoints.end() ||
      table.missingEntryPoints.count({handle->second, name}) != 0) {
    t_lastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  return entry->second;
}

BOOL FreeLibrary(HMODULE module) {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto handle = table.handles.find(module);
  if (handle == table.handles.end()) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  Library& library = table.libraries[handle->second];
  // At zero the handle mapping is erased, so GetProcAddress and FreeLibrary on the old handle then
  // report ERROR_INVALID_HANDLE.
  if (--library.loads == 0) {
    library.handle = 0;
    table.handles.erase(handle);
  }
  return TRUE;
}

DWORD GetLastLibraryError() { return t_lastError; }

bool RegisterLibrary(const std::string& name, std::vector<LibraryEntryPoint> entryPoints) {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Library& library = table.libraries[NormalName(name)];
  // Registering again keeps loads and handle, so a handle that is already open binds the new
  // table.
  library.entryPoints.clear();
  for (LibraryEntryPoint& entry : entryPoints) {
    library.entryPoints[entry.name] = entry.address;
  }
  return true;
}

int LibraryLoadCount(const std::string& name) {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.libraries.find(NormalName(name));
  return it == table.libraries.end() ? 0 : it->second.loads;
}

ScopedMissingLibrary::ScopedMissingLibrary(std::string name) : name_(NormalName(name)) {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.missingLibraries.insert(name_);
}

ScopedMissingLibrary::~ScopedMissingLibrary() {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // find cannot miss, because the constructor inserted this name. Erasing by iterator removes one
  // copy and leaves any other live switch for the same name.
  table.missingLibraries.erase(table.missingLibraries.find(name_));
}

ScopedMissingEntryPoint::ScopedMissingEntryPoint(std::string library, std::string entryPoint)
    : library_(NormalName(library)), entryPoint_(std::move(entryPoint)) {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.missingEntryPoints.insert({library_, entryPoint_});
}

ScopedMissingEntryPoint::~ScopedMissingEntryPoint() {
  LibraryTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.missingEntryPoints.erase(table.missingEntryPoints.find({library_, entryPoint_}));
}

}  // namespace win
