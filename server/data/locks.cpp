/*
 * Keeps one loaded table's record locks as a list of holders per record sequence number, and its
 * table locks as a flat list of cursor and type pairs. Cursor holders carry a nonzero cursor id. A
 * transaction's hold has cursor 0 and write strength, and only cursors of that same transaction
 * pass it. Record checks scan the holders of one record, while table checks scan the whole table
 * list. Releases erase a record once its last holder leaves.
 */
#include "server/data/locks.h"

#include <algorithm>

namespace zesrv::data {

LockType LockTypeOf(uint8_t byte) {
  switch (byte) {
    case 1:
      return LockType::kRead;
    case 2:
      return LockType::kWrite;
    default:
      return LockType::kNone;
  }
}

// The cursor's own holder is skipped in the check and strengthened afterwards, and std::max works
// because kWrite is above kRead. For example, cursor 5 holding a read lock asks for write: with no
// other holder it becomes kWrite, but if cursor 6 also reads, the call fails and nothing changes.
bool TableLocks::LockRecord(uint32_t seq, uint32_t cursor, uint32_t txn, LockType type) {
  if (type == LockType::kNone) return true;
  std::vector<Holder>& holders = records_[seq];
  Holder* own = nullptr;
  for (Holder& h : holders) {
    if (h.cursor == cursor) {
      own = &h;
      continue;
    }
    // A transaction's hold refuses even read locks, unless the cursor belongs to that same nonzero
    // transaction.
    if (h.cursor == 0) {
      if (txn == 0 || h.txn != txn) return false;
      continue;
    }
    if (h.type == LockType::kWrite || type == LockType::kWrite) return false;
  }
  if (own) {
    own->type = std::max(own->type, type);
  } else {
    holders.push_back(Holder{cursor, txn, type});
  }
  return true;
}

// Transaction holds on the record stay. A cursor has at most one holder here, because LockRecord
// merges.
bool TableLocks::ReleaseRecord(uint32_t seq, uint32_t cursor) {
  const auto it = records_.find(seq);
  if (it == records_.end()) return false;
  auto& holders = it->second;
  const size_t before = holders.size();
  holders.erase(std::remove_if(holders.begin(), holders.end(),
                               [&](const Holder& h) { return h.cursor == cursor; }),
                holders.end());
  const bool released = holders.size() != before;
  if (holders.empty()) records_.erase(it);
  return released;
}

// Another cursor's read lock also forbids the change. A record with no holders may always be
// changed.
bool TableLocks::MayChangeRecord(uint32_t seq, uint32_t cursor, uint32_t txn) const {
  const auto it = records_.find(seq);
  if (it == records_.end()) return true;
  return std::all_of(it->second.begin(), it->second.end(), [&](const Holder& h) {
    if (h.cursor == 0) return txn != 0 && h.txn == txn;
    return h.cursor == cursor;
  });
}

// At most one hold is kept per transaction and record, so changing a record twice in a transaction
// leaves a single hold.
void TableLocks::HoldForTransaction(uint32_t seq, uint32_t txn) {
  std::vector<Holder>& holders = records_[seq];
  if (std::none_of(holders.begin(), holders.end(),
                   [&](const Holder& h) { return h.cursor == 0 && h.txn == txn; }))
    holders.push_back(Holder{0, txn, LockType::kWrite});
}

void TableLocks::ReleaseTransaction(uint32_t txn) {
  for (auto it = records_.begin(); it != records_.end();) {
    auto& holders = it->second;
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [&](const Holder& h) { return h.cursor == 0 && h.txn == txn; }),
                  holders.end());
    it = holders.empty() ? records_.erase(it) : std::next(it);
  }
}

void TableLocks::ReleaseRecordsOf(uint32_t cursor) {
  for (auto it = records_.begin(); it != records_.end();) {
    auto& holders = it->second;
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [&](const Holder& h) { return h.cursor == cursor; }),
                  holders.end());
    it = holders.empty() ? records_.erase(it) : std::next(it);
  }
}

void TableLocks::ReleaseCursor(uint32_t cursor) {
  ReleaseRecordsOf(cursor);
  ReleaseTableLock(cursor, LockType::kNone, true);
}

// Only transaction holds (cursor 0) survive.
void TableLocks::DropRecordLocks() {
  for (auto it = records_.begin(); it != records_.end();) {
    auto& holders = it->second;
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [](const Holder& h) { return h.cursor != 0; }),
                  holders.end());
    it = holders.empty() ? records_.erase(it) : std::next(it);
  }
}

// A cursor's earlier table locks are not merged: each success appends an entry, so locking read
// twice leaves two entries, which are released one at a time.
bool TableLocks::AcquireTableLock(uint32_t cursor, LockType type) {
  if (type == LockType::kNone) return true;
  for (const auto& [holder, held] : table_) {
    if (holder == cursor) continue;
    if (held == LockType::kWrite || type == LockType::kWrite) return false;
  }
  table_.emplace_back(cursor, type);
  return true;
}

// Erases the first matching entry. With `all`, the type is ignored and the call recurses after
// each erase until none of the cursor's entries remain, returning true if any went.
bool TableLocks::ReleaseTableLock(uint32_t cursor, LockType type, bool all) {
  for (auto it = table_.begin(); it != table_.end(); ++it) {
    if (it->first != cursor || (!all && it->second != type)) continue;
    table_.erase(it);
    if (all) ReleaseTableLock(cursor, type, true);
    return true;
  }
  return false;
}

bool TableLocks::TableLockedByAny(const std::set<uint32_t>& cursors, LockType type) const {
  return std::any_of(table_.begin(), table_.end(), [&](const auto& lock) {
    return lock.second == type && cursors.count(lock.first) != 0;
  });
}

bool TableLocks::TableBlocksChanges(uint32_t cursor) const {
  return std::any_of(table_.begin(), table_.end(), [&](const auto& lock) {
    return lock.first != cursor && lock.second == LockType::kWrite;
  });
}

}  // namespace zesrv::data
