// TzeDatabaseListTable and the alias-list cache.
#include "zeclient/engine/database_list_table.h"

#include <cstring>
#include <mutex>
#include <string>

#include "zeclient/base/short_str.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

constexpr size_t kRowNameWidth = 32;
constexpr size_t kRowPathOffset = 32;
constexpr size_t kRowPathWidth = 220;
constexpr size_t kRecordPropsCleared = 4;

// Never destroyed: a thread may still fetch while the process ends.
std::mutex& CacheLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Read and written only under CacheLock. It starts false, so nothing is cached until
// SetAliasListCacheOn(true).
bool cacheOn = false;
std::unique_ptr<rtl::TMemoryStream>& Cache() {
  // Heap-allocated and never freed, like the lock. It is null until a list has been cached.
  static auto* cache = new std::unique_ptr<rtl::TMemoryStream>;
  return *cache;
}

void CopyWhole(rtl::TStream& from, rtl::TStream& to) {
  // Rewinds the source first, so a stream already read to its end is still copied whole. An empty
  // source copies nothing.
  from.SetPosition(0);
  if (from.Size() > 0) to.CopyFrom(from, from.Size());
}

}  // namespace

bool AliasListCacheOn() {
  std::lock_guard guard(CacheLock());
  return cacheOn;
}

void SetAliasListCacheOn(bool on) {
  std::lock_guard guard(CacheLock());
  cacheOn = on;
}

TzeResult FetchAliasList(TzeClientCommsEngine* commsEngine, rtl::TStream& rows) {
  {
    std::lock_guard guard(CacheLock());
    // While the cache is on and filled, no request is sent. The copy is made inside the lock, so
    // another thread cannot replace the cache during it.
    if (cacheOn && Cache()) {
      CopyWhole(*Cache(), rows);
      return kResultOk;
    }
  }
  if (commsEngine == nullptr) return kResultUnknownNetworkError;
  // The request runs outside the lock, so a slow reply does not hold up other threads. Two threads
  // can therefore both fetch while the cache is empty, and the one that finishes last leaves its
  // copy.
  const TzeResult result = commsEngine->Request(kMsgAliasList, nullptr, 0, false, &rows, 0, true);
  std::lock_guard guard(CacheLock());
  // cacheOn is read again because it may have changed during the request. A failed request with
  // the cache on keeps any older cached list. With the cache off, the cache is dropped whatever
  // the result.
  if (result == kResultOk && cacheOn) {
    auto copy = std::make_unique<rtl::TMemoryStream>();
    CopyWhole(rows, *copy);
    Cache() = std::move(copy);
  } else if (!cacheOn) {
    Cache().reset();
  }
  return result;
}

TzeDatabaseListTable::TzeDatabaseListTable(TttBapiListItem* session,
                                           TzeClientCommsEngine* commsEngine,
                                           TttCollection* cursors)
    : TttBaseTable(session, 0, 1, 1, 0, "", "DBList", cursors), commsEngine_(commsEngine) {}

TzeDatabaseListTable::~TzeDatabaseListTable() {
  if (IsOpen()) CloseCursor();
}

TzeResult TzeDatabaseListTable::OpenCursor() {
  Answer(kResultOk);
  auto rows = std::make_unique<rtl::TMemoryStream>();
  const TzeResult result = FetchAliasList(commsEngine_, *rows);
  if (result != kResultOk) return Answer(result);
  // Writing the rows leaves the stream positioned at its end, so it is rewound before the first
  // GetNextRecord.
  rows->SetPosition(0);
  // rows_ is set only on success, so a failed open leaves the cursor closed with no rows.
  rows_ = std::move(rows);
  SetOpen(true);
  return Answer(kResultOk);
}

TzeResult TzeDatabaseListTable::CloseCursor() {
  // Closing a cursor that is not open is reported as an invalid handle.
  if (!IsOpen()) return Answer(kResultInvalidHandle);
  rows_.reset();
  SetOpen(false);
  return Answer(kResultOk);
}

TzeResult TzeDatabaseListTable::GetNextRecord(uint32_t, uint8_t* record, uint8_t* recordProps) {
  // The first four bytes of recordProps are cleared on every call, even at the end of the list.
  if (recordProps != nullptr) std::memset(recordProps, 0, kRecordPropsCleared);
  const std::span<uint8_t> out(record, record != nullptr ? kDbDescSize : 0);
  if (record != nullptr) std::memset(record, 0, kDbDescSize);
  // rows_ is null before OpenCursor and after CloseCursor, and that reads as the end too.
  if (!rows_ || rows_->Position() >= rows_->Size()) return Answer(kResultEof);
  uint8_t row[kAliasRowSize];
  // A trailing partial row of fewer than 252 bytes also ends the list.
  if (rows_->Read(row, kAliasRowSize) < static_cast<int64_t>(kAliasRowSize)) {
    return Answer(kResultEof);
  }
  // Without a record the row is only passed over.
  if (record == nullptr) return LastError();
  const std::span<const uint8_t> in(row, kAliasRowSize);
  // The path is read once and used for both the text and the path field. The name comes from the
  // row's first 32 bytes.
  const std::string path = GetShortStr(in, kRowPathOffset, kRowPathWidth);
  WriteDbDesc(DBDesc{GetShortStr(in, 0, kRowNameWidth), path, path, std::string(kZeDriverName)},
              out);
  return Answer(kResultOk);
}

}  // namespace ze
