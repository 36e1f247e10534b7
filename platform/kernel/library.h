// Run-time library loading. The "DLLs" are tables of named entry points that platform modules
// register in this process (for example "WSOCK32.DLL" by platform/sockets); LoadLibrary finds them
// by name, case-insensitively, with or without the ".DLL" extension, and GetProcAddress binds one
// entry point by its exported name.
//
// Tests (and end-to-end runs) can make a library or one of its entry points missing, the way a
// machine without that component would be: through ScopedMissingLibrary / ScopedMissingEntryPoint,
// or, for a whole process, the environment variable ZE_MISSING_LIBRARIES (library names separated
// by commas or semicolons).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/types.h"

namespace win {

// A loaded library: 0 is none.
using HMODULE = uintptr_t;
// An entry point as GetProcAddress returns it; the caller casts it to the function's own type.
using FARPROC = void (*)();

// Loads a library by name; 0 when it is not there (GetLastError: ERROR_MOD_NOT_FOUND). Each
// successful load must be matched by one FreeLibrary.
HMODULE LoadLibrary(const std::string& name);

// The entry point of that name, or nullptr (ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, const std::string& name);

// Drops one load; FALSE for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_INVALID_HANDLE = 6;

// The error left by the last failed call of this file on this thread.
DWORD GetLastLibraryError();

// Makes a library available under `name` (normalised like LoadLibrary's argument). A second
// registration of the same name replaces its table. Returns true, so a module can register from
// the initialiser of a variable.
struct LibraryEntryPoint {
  std::string name;
  FARPROC address;
};
bool RegisterLibrary(const std::string& name, std::vector<LibraryEntryPoint> entryPoints);

// While one of these lives, LoadLibrary of that name fails as if the file were not installed.
class ScopedMissingLibrary {
 public:
  explicit ScopedMissingLibrary(std::string name);
  ~ScopedMissingLibrary();
  ScopedMissingLibrary(const ScopedMissingLibrary&) = delete;
  ScopedMissingLibrary& operator=(const ScopedMissingLibrary&) = delete;

 private:
  std::string name_;
};

// While one of these lives, GetProcAddress of that entry point of that library fails.
class ScopedMissingEntryPoint {
 public:
  ScopedMissingEntryPoint(std::string library, std::string entryPoint);
  ~ScopedMissingEntryPoint();
  ScopedMissingEntryPoint(const ScopedMissingEntryPoint&) = delete;
  ScopedMissingEntryPoint& operator=(const ScopedMissingEntryPoint&) = delete;

 private:
  std::string library_;
  std::string entryPoint_;
};

// How many loads of the library are outstanding (for tests: a failed start-up must still free
// what it loaded).
int LibraryLoadCount(const std::string& name);

}  // namespace win
