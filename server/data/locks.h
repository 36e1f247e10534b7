// Record and table locks of one loaded table.
//
// Record locks belong to cursors: a write lock keeps every other cursor from locking or
// changing the record, a read lock keeps others from write-locking or changing it (several
// cursors may read-lock one record). A record a transaction has changed is held for that
// transaction, as by a write lock, until it ends; the cursors of that same transaction pass.
// Table locks belong to cursors too: a write lock keeps every other cursor from changing records
// of the table and from locking the table at all; a read lock keeps others from write-locking it.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zesrv::data {

enum class LockType : uint8_t { kNone = 0, kRead = 1, kWrite = 2 };

// The lock byte of a request (0 none, 1 read, 2 write; anything else none).
LockType LockTypeOf(uint8_t byte);

class TableLocks {
 public:
  // Takes the lock for a cursor (of transaction `txn`, 0 for none), or strengthens the one it
  // has; false when another holder stands in the way.
  bool LockRecord(uint32_t seq, uint32_t cursor, uint32_t txn, LockType type);
  // False when the cursor held no lock on the record.
  bool ReleaseRecord(uint32_t seq, uint32_t cursor);
  // Whether the cursor may change the record: no other cursor and no other transaction holds it.
  bool MayChangeRecord(uint32_t seq, uint32_t cursor, uint32_t txn) const;
  void HoldForTransaction(uint32_t seq, uint32_t txn);
  void ReleaseTransaction(uint32_t txn);
  // Every record lock and table lock of the cursor.
  void ReleaseCursor(uint32_t cursor);
  void ReleaseRecordsOf(uint32_t cursor);
  // The records are gone (the table was emptied): their cursor locks go with them.
  void DropRecordLocks();

  bool AcquireTableLock(uint32_t cursor, LockType type);
  // One lock of that type, or every table lock of the cursor; false when there was none.
  bool ReleaseTableLock(uint32_t cursor, LockType type, bool all);
  bool TableLockedByAny(const std::set<uint32_t>& cursors, LockType type) const;
  // Whether another cursor's write lock on the table keeps this cursor from changing records.
  bool TableBlocksChanges(uint32_t cursor) const;

 private:
  struct Holder {
    uint32_t cursor = 0;  // 0: a transaction's hold
    uint32_t txn = 0;
    LockType type = LockType::kNone;
  };
  std::unordered_map<uint32_t, std::vector<Holder>> records_;
  std::vector<std::pair<uint32_t, LockType>> table_;
};

}  // namespace zesrv::data
