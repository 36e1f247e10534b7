// A table loaded for the cursors that have it open, with what they share beyond the table
// itself: its record and table locks, its cursors, and which transactions have changes on it
// still open.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "server/data/locks.h"
#include "server/storage/table.h"

namespace zesrv::data {

class Connection;
class Cursor;

struct SharedTable {
  std::unique_ptr<storage::Table> table;
  // The table's file, as the server found it (kept when the table goes stale).
  std::string file;
  // Stamped into bookmarks: a bookmark of another table, or of an earlier load, is refused.
  uint32_t tag = 0;
  // The file was replaced or changed outside the server: nothing more is read or written here.
  bool stale = false;
  // Whether what is held here is no longer its file's: found stale when the file was opened
  // again, or a write to the file refused because it had changed.
  bool Gone() const { return stale || !table || table->ChangedOutside(); }
  // Transactions with changes on this table that are neither committed nor rolled back.
  std::set<uint32_t> openTransactions;
  TableLocks locks;
  // The cursors open on it; they add and remove themselves.
  std::set<Cursor*> cursors;
  // The connection that opened it exclusively, if one did.
  const Connection* exclusiveOwner = nullptr;
  // When it was last opened or let go of, for keeping the idle tables used last.
  uint64_t lastUse = 0;
};

}  // namespace zesrv::data
