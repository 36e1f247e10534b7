// Resources of the program: named blobs registered at start-up (the build turns the string tables
// into STR0 blobs and registers them under their table names). Names compare without regard to
// ASCII case, as resource names do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kernel/types.h"

namespace win {

constexpr int RT_RCDATA = 10;

// A module handle, the same type library.h hands out for loaded libraries; 0 stands for the
// program's own module.
using HMODULE = uintptr_t;
struct ResourceEntry;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const ResourceEntry*;

// Registers a blob (the bytes are not copied: they must live as long as the program). A second
// registration of the same name and type replaces the first.
void RegisterResource(std::string_view name, int type, const void* data, size_t size);
void UnregisterResource(std::string_view name, int type);

HMODULE GetModuleHandle();
// The module that holds the resources of a module instance (a resource module may stand in).
HMODULE FindResourceHInstance(HMODULE instance);
HRSRC FindResource(HMODULE module, std::string_view name, int type);   // nullptr when missing
HGLOBAL LoadResource(HMODULE module, HRSRC resource);                  // nullptr on failure
const void* LockResource(HGLOBAL loaded);                              // nullptr on failure
DWORD SizeofResource(HMODULE module, HRSRC resource);
void FreeResource(HGLOBAL loaded);

// Test switches: make LoadResource or LockResource fail for a name.
void SetResourceFailure(std::string_view name, bool failLoad, bool failLock);

}  // namespace win
