/*
 * Serves Win32-style resource calls from an in-process table of named blobs. Entries sit in one
 * static map under a mutex, keyed by the upper-cased name and the type. FindResource hands out the
 * entry pointer itself as the handle. LoadResource and LockResource check that the entry is still
 * registered and consult a separate failure map keyed by name alone, and LockResource returns the
 * pointer the registrant passed in.
 */
#include "platform/kernel/resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace win {

// A registered resource. Entries are never freed: a handle a caller still holds after the
// resource was replaced or unregistered keeps pointing at a live entry, which then fails to load
// instead of dangling.
struct ResourceEntry {
  std::string name;
  int type = 0;
  const void* data = nullptr;
  size_t size = 0;
  bool registered = false;
};

namespace {

// Injected failures for one name, applied to every type registered under it.
struct Failure {
  bool load = false;
  bool lock = false;
};

struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, std::unique_ptr<ResourceEntry>> entries;
  std::map<std::string, Failure> failures;
};

Registry& Resources() {
  static Registry registry;
  return registry;
}

// Only ASCII a to z are folded, so "test_x" and "TEST_X" share a slot while all other bytes
// compare exactly.
std::string KeyOf(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

constexpr HMODULE kProgramModule = 1;  // the program's own module

Failure FailureOf(Registry& r, const ResourceEntry* entry) {
  auto it = r.failures.find(KeyOf(entry->name));
  return it == r.failures.end() ? Failure{} : it->second;
}

}  // namespace

void RegisterResource(std::string_view name, int type, const void* data, size_t size) {
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The first registration creates the slot; a later one for the same key reuses the entry, so
  // handles already handed out see the new data and size.
  auto& slot = r.entries[{KeyOf(name), type}];
  if (!slot) slot = std::make_unique<ResourceEntry>();
  slot->name = std::string(name);
  slot->type = type;
  slot->data = data;
  slot->size = size;
  slot->registered = true;
}

void UnregisterResource(std::string_view name, int type) {
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find({KeyOf(name), type});
  // The entry stays in the map and only the flag drops, so an old handle then fails in
  // LoadResource and reads size 0.
  if (it != r.entries.end()) it->second->registered = false;
}

HMODULE GetModuleHandle() { return kProgramModule; }

HMODULE FindResourceHInstance(HMODULE instance) { return instance ? instance : kProgramModule; }

HRSRC FindResource(HMODULE module, std::string_view name, int type) {
  // The program is the only module there is: any instance handle stands for it.
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find({KeyOf(name), type});
  if (it == r.entries.end() || !it->second->registered) return nullptr;
  return it->second.get();
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) return nullptr;
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!resource->registered || FailureOf(r, resource).load) return nullptr;
  return resource;
}

const void* LockResource(HGLOBAL loaded) {
  if (loaded == nullptr) return nullptr;
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!loaded->registered || FailureOf(r, loaded).lock) return nullptr;
  return loaded->data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) return 0;
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  return resource->registered ? static_cast<DWORD>(resource->size) : 0;
}

// Nothing to release: the handle is the entry itself and the bytes stay with whoever registered
// them.
void FreeResource(HGLOBAL loaded) {}

void SetResourceFailure(std::string_view name, bool failLoad, bool failLock) {
  Registry& r = Resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Turning both switches off removes the name's record instead of storing an all-false one.
  if (!failLoad && !failLock) {
    r.failures.erase(KeyOf(name));
  } else {
    r.failures[KeyOf(name)] = Failure{failLoad, failLock};
  }
}

}  // namespace win
