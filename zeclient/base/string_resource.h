// Named string tables in the library's STR0 layout, stored as raw-data resources of the program.
//
// STR0 layout (all integers little-endian):
//   offset 0        4       signature "STR0"
//   offset 4        4       entry count N, unsigned
//   offset 8        12 x N  index entries, ascending by id:
//                             +0 id (signed 32-bit)
//                             +4 offset of the text from the start of the blob, in bytes
//                             +8 length of the text in UTF-16 code units
//   offset 8+12N    rest    the texts, UTF-16LE, packed, no terminators
//
// The build turns the text sources of zeclient/base/strings/ into these blobs and registers them
// under their table names (EnsureStringTablesRegistered, called by every Open). A missing id is not
// an error: it reads as an empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/exception.h"
#include "platform/kernel/resources.h"

namespace ze {

// Table names of the library's string tables.
inline constexpr std::string_view kZesrmgrStrings = "ZESRMGR_STRINGS";
inline constexpr std::string_view kGeneralStrings = "ZE_GENERAL_STRINGS";
inline constexpr std::string_view kNetBIOSErrorStrings = "ZE_NETBIOS_ERROR_STRINGS";
inline constexpr std::string_view kWinsockErrorStrings = "ZE_WINSOCK_ERROR_STRINGS";
inline constexpr std::string_view kBdeErrorStrings = "ZE_BDE_ERROR_STRINGS";
inline constexpr std::string_view kClientStrings = "ZE_CLIENT_STRINGS";
inline constexpr std::string_view kDatasetErrorStrings = "ZE_DATASET_ERROR_STRINGS";

// Ids of ZESRMGR_STRINGS.
inline constexpr int32_t kSrStringNotFound = 1;
inline constexpr int32_t kSrCannotLock = 2;
inline constexpr int32_t kSrResourceNotFound = 3;
inline constexpr int32_t kSrCannotOpen = 4;
inline constexpr int32_t kSrInvalidResource = 5;

// Failures of the string tables themselves (missing, unloadable or malformed resource).
class EzeStringResourceError : public rtl::Exception {
 public:
  using Exception::Exception;
};

// Registers the compiled-in string tables as resources; once per process, safe from any thread.
void EnsureStringTablesRegistered();
// Registers them again (replacing any blob registered under their names since). For tests that
// swap a table for a broken one and put it back; such a test calls EnsureStringTablesRegistered
// before its swap, or the first Open would register the built-in table over it.
void RegisterBuiltInStringTables();

class TzeStringResource {
 public:
  // An unopened table: every lookup gives an empty text.
  TzeStringResource() = default;
  // Create: opens the named table of the module (nullptr: the program's own).
  TzeStringResource(win::HMODULE instance, std::string_view name);
  ~TzeStringResource();
  TzeStringResource(const TzeStringResource&) = delete;
  TzeStringResource& operator=(const TzeStringResource&) = delete;

  // Closes, then with a name loads the table and checks its signature. The name is read up to
  // its first #0 and cut to 255 characters. Raises EzeStringResourceError.
  void Open(win::HMODULE instance, std::string_view name);
  void Close();
  bool IsOpen() const { return resource_ != nullptr; }
  const std::string& Name() const { return name_; }

  // The text of id in ANSI (Windows-1252); empty when the id has no entry.
  std::string GetString(int32_t id) const;
  // The text of id cut so that it and its closing #0 fit bufferSize bytes; an empty text when the
  // id has no entry. With bufferSize 0 (or no buffer) nothing is written. Returns buffer.
  char* GetStringBuf(int32_t id, char* buffer, size_t bufferSize) const;

 private:
  struct Entry {
    uint32_t offset;
    uint32_t units;
  };
  struct LockedData {
    const unsigned char* data;
    size_t size;
  };

  void LoadTable(win::HMODULE instance);
  void CheckFormat(win::HMODULE instance);
  LockedData Lock() const;
  // The entry of id, or false when there is none or it lies outside the blob.
  bool FindEntry(const LockedData& locked, int32_t id, Entry& entry) const;
  std::u16string Units(const LockedData& locked, const Entry& entry) const;

  std::string name_;
  win::HMODULE module_ = 0;
  win::HRSRC info_ = nullptr;
  win::HGLOBAL resource_ = nullptr;
};

// The text of ZESRMGR_STRINGS id (from the table itself; while that table cannot be read, the
// same texts compiled in), so that the table's own failures can always be reported.
std::string StringResourceMessage(int32_t id);

}  // namespace ze
