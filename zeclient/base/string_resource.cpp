/*
 * Reads named STR0 string tables from program resources. Open finds and loads the resource and
 * checks its signature. GetString and GetStringBuf binary-search the id among entries assumed
 * sorted by ascending id, then convert the UTF-16 text to the ANSI code page. Failures raise
 * EzeStringResourceError with a text from the ZESRMGR_STRINGS table, which is opened lazily under
 * a mutex. A thread-local flag makes a failure while reading that table fall back to built-in
 * texts instead of coming back in.
 */
#include "zeclient/base/string_resource.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/kernel/codepage.h"
#include "platform/kernel/format.h"

namespace ze {

namespace {

// Byte layout of a STR0 blob.
constexpr size_t kSignatureOffset = 0;
// The blob starts with "STR0" and a little-endian 32-bit count at offset 4. From offset 8 follow
// 12-byte entries holding id, text offset and UTF-16 unit count.
constexpr size_t kSignatureSize = 4;
constexpr size_t kCountOffset = 4;
constexpr size_t kEntriesOffset = 8;
constexpr size_t kEntrySize = 12;
constexpr size_t kEntryIdOffset = 0;
constexpr size_t kEntryTextOffset = 4;
constexpr size_t kEntryUnitsOffset = 8;
constexpr size_t kMaxNameLength = 255;

uint32_t ReadU32(const unsigned char* p) {
  // Bytes combine little-endian whatever the host order: 01 00 00 00 reads as 1.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The texts of ZESRMGR_STRINGS, for the one case the table cannot give them: when it is the table
// that fails to open or lock.
std::string BuiltInMessage(int32_t id) {
  switch (id) {
    case kSrStringNotFound:
      return "String not found: %d";
    case kSrCannotLock:
      return "Cannot lock resource";
    case kSrResourceNotFound:
      return "String resource not found: %s";
    case kSrCannotOpen:
      return "Unable to open string resource: %s";
    case kSrInvalidResource:
      return "Invalid TPString resource";
    default:
      return std::string();
  }
}

struct ZesrmgrUnit {
  std::mutex mutex;
  TzeStringResource table;
};

ZesrmgrUnit& Zesrmgr() {
  static ZesrmgrUnit unit;
  return unit;
}

// Set while this thread opens or reads ZESRMGR_STRINGS, so that a failure in doing so reports
// itself with the built-in texts instead of coming back here.
thread_local bool tReadingOwnTable = false;

// Only the not-found and cannot-open texts take the resource name through %s; the others are
// thrown as the table gives them.
[[noreturn]] void RaiseResourceError(int32_t id, std::string_view name) {
  std::string text = StringResourceMessage(id);
  if (id == kSrResourceNotFound || id == kSrCannotOpen) {
    try {
      text = rtl::Format(text, {std::string(name)});
    } catch (const rtl::Exception&) {
      // a table text without its %s still names the failure
    }
  }
  throw EzeStringResourceError(text);
}

}  // namespace

std::string StringResourceMessage(int32_t id) {
  // When this thread is already reading the table and a failure comes back here, built-in text
  // answers, so the mutex is not locked twice on one thread.
  if (tReadingOwnTable) return BuiltInMessage(id);
  ZesrmgrUnit& unit = Zesrmgr();
  std::lock_guard<std::mutex> guard(unit.mutex);
  // Set before Open, so that errors raised inside Open, which call back into here, see it.
  tReadingOwnTable = true;
  std::string text;
  try {
    if (!unit.table.IsOpen()) unit.table.Open(0, kZesrmgrStrings);
    text = unit.table.GetString(id);
  } catch (const EzeStringResourceError&) {
    // If the table itself cannot be opened or read, the built-in text is used instead.
    text = BuiltInMessage(id);
  }
  tReadingOwnTable = false;
  return text;
}

TzeStringResource::TzeStringResource(win::HMODULE instance, std::string_view name) {
  Open(instance, name);
}

TzeStringResource::~TzeStringResource() { Close(); }

void TzeStringResource::Open(win::HMODULE instance, std::string_view name) {
  Close();
  // The name ends at an embedded #0 and is cut to 255 characters; an empty name leaves the object
  // closed without an error.
  size_t end = name.find('\0');
  if (end != std::string_view::npos) name = name.substr(0, end);
  if (name.size() > kMaxNameLength) name = name.substr(0, kMaxNameLength);
  if (name.empty()) return;
  name_ = std::string(name);
  try {
    CheckFormat(instance);
  } catch (...) {
    // On a failed check the handle and name are dropped, so the object stays closed rather than
    // half open.
    Close();
    throw;
  }
}

void TzeStringResource::Close() {
  if (resource_) win::FreeResource(resource_);
  resource_ = nullptr;
  info_ = nullptr;
  module_ = 0;
  name_.clear();
}

void TzeStringResource::LoadTable(win::HMODULE instance) {
  // The built-in tables are registered before the first lookup, so FindResource can see them.
  EnsureStringTablesRegistered();
  module_ = win::FindResourceHInstance(instance);
  info_ = win::FindResource(module_, name_, win::RT_RCDATA);
  if (!info_) RaiseResourceError(kSrResourceNotFound, name_);
  resource_ = win::LoadResource(module_, info_);
  if (!resource_) RaiseResourceError(kSrCannotOpen, name_);
}

void TzeStringResource::CheckFormat(win::HMODULE instance) {
  LoadTable(instance);
  LockedData locked = Lock();
  // A blob too short to hold the count is refused like one with a wrong signature.
  if (locked.size < kEntriesOffset ||
      std::memcmp(locked.data + kSignatureOffset, "STR0", kSignatureSize) != 0) {
    RaiseResourceError(kSrInvalidResource, name_);
  }
}

TzeStringResource::LockedData TzeStringResource::Lock() const {
  const void* data = resource_ ? win::LockResource(resource_) : nullptr;
  if (!data) RaiseResourceError(kSrCannotLock, name_);
  return LockedData{static_cast<const unsigned char*>(data),
                    static_cast<size_t>(win::SizeofResource(module_, info_))};
}

bool TzeStringResource::FindEntry(const LockedData& locked, int32_t id, Entry& entry) const {
  if (locked.size < kEntriesOffset) return false;
  // Only the entries that lie wholly inside the blob are searched, whatever the count claims.
  uint64_t count = ReadU32(locked.data + kCountOffset);
  // For a 100-byte blob, (100 - 8) / 12 gives 7, so a count of 50 is lowered to 7 and the search
  // never reads past the blob.
  uint64_t fitting = (locked.size - kEntriesOffset) / kEntrySize;
  if (count > fitting) count = fitting;
  int64_t lo = 0;
  // Signed bounds let hi become -1 for an empty table, which ends the loop at once.
  int64_t hi = static_cast<int64_t>(count) - 1;
  while (lo <= hi) {
    int64_t mid = lo + (hi - lo) / 2;
    const unsigned char* p = locked.data + kEntriesOffset + static_cast<size_t>(mid) * kEntrySize;
    int32_t entryId = static_cast<int32_t>(ReadU32(p + kEntryIdOffset));
    if (entryId == id) {
      uint64_t offset = ReadU32(p + kEntryTextOffset);
      uint64_t units = ReadU32(p + kEntryUnitsOffset);
      // A text that does not lie wholly inside the blob reads as no text at all.
      if (offset > locked.size || units * 2 > locked.size - offset) return false;
      entry.offset = static_cast<uint32_t>(offset);
      entry.units = static_cast<uint32_t>(units);
      return true;
    }
    if (entryId < id) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return false;
}

std::u16string TzeStringResource::Units(const LockedData& locked, const Entry& entry) const {
  std::u16string units(entry.units, u'\0');
  const unsigned char* p = locked.data + entry.offset;
  for (uint32_t i = 0; i < entry.units; ++i) {
    units[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
  }
  return units;
}

std::string TzeStringResource::GetString(int32_t id) const {
  LockedData locked = Lock();
  Entry entry;
  if (!FindEntry(locked, id, entry) || entry.units == 0) return std::string();
  std::u16string units = Units(locked, entry);
  int len = static_cast<int>(units.size());
  // The first call, with no output buffer, asks for the size; the second fills a string of that
  // size.
  int size = win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), len, nullptr, 0);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  int written = win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), len, text.data(), size);
  text.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return text;
}

char* TzeStringResource::GetStringBuf(int32_t id, char* buffer, size_t bufferSize) const {
  if (!buffer || bufferSize == 0) return buffer;
  buffer[0] = '\0';
  LockedData locked = Lock();
  Entry entry;
  if (!FindEntry(locked, id, entry) || entry.units == 0) return buffer;
  std::u16string units = Units(locked, entry);
  // Fewer units until their converted text leaves room for the closing #0.
  int len = static_cast<int>(units.size());
  while (len > 0) {
    int size = win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), len, nullptr, 0);
    // Dropping one unit per pass until the converted text is shorter than the buffer cuts a long
    // text at a unit boundary. With a single-byte code page, a 217-unit text in a 128-byte buffer
    // keeps 127.
    if (size >= 0 && static_cast<size_t>(size) < bufferSize) break;
    --len;
  }
  if (len == 0) return buffer;
  size_t room = bufferSize - 1;
  // The conversion takes an int length, so room is capped at INT32_MAX.
  if (room > static_cast<size_t>(INT32_MAX)) room = INT32_MAX;
  int written =
      win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), len, buffer, static_cast<int>(room));
  buffer[written > 0 ? written : 0] = '\0';
  return buffer;
}

}  // namespace ze

namespace ze {

void EnsureStringTablesRegistered() {
  static std::once_flag once;
  // call_once runs the registration once even when several threads open tables at the same time.
  std::call_once(once, RegisterBuiltInStringTables);
}

}  // namespace ze
