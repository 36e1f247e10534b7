#include "server/data/connection.h"

#include <algorithm>

#include "server/data/request_context.h"

namespace zesrv::data {

void Transaction::Touch(const std::shared_ptr<SharedTable>& table) {
  if (std::find(tables.begin(), tables.end(), table) != tables.end()) return;
  tables.push_back(table);
  table->openTransactions.insert(id);
}

Connection::~Connection() {
  std::lock_guard<std::mutex> lock(service_.Mutex());
  while (!databases_.empty()) {
    try {
      CloseDatabase(databases_.begin()->first, nullptr);
    } catch (...) {
      // A connection that ends cannot be answered; what could not be written is dropped when
      // the table is next read.
      databases_.erase(databases_.begin());
    }
  }
}

Database* Connection::FindDatabase(uint32_t id) {
  const auto it = databases_.find(id);
  return it == databases_.end() ? nullptr : it->second.get();
}

Database* Connection::DatabaseOfTransaction(uint32_t transactionId) {
  for (auto& [id, database] : databases_) {
    if (database->transaction && database->transaction->id == transactionId) return database.get();
  }
  return nullptr;
}

std::shared_ptr<SharedTable> Connection::TableOfCursor(uint32_t cursorId) {
  Cursor* cursor = FindCursor(cursorId);
  return cursor ? cursor->Shared() : nullptr;
}

Cursor* Connection::FindCursor(uint32_t id) {
  const auto it = cursors_.find(id);
  return it == cursors_.end() ? nullptr : it->second.get();
}

Cursor& Connection::AddCursor(std::unique_ptr<Cursor> cursor) {
  Cursor& added = *cursor;
  cursors_[cursor->Id()] = std::move(cursor);
  return added;
}

void Connection::CloseCursor(uint32_t id, const Log& log) {
  const auto it = cursors_.find(id);
  if (it == cursors_.end()) return;
  const std::shared_ptr<SharedTable> shared = it->second->Shared();
  cursors_.erase(it);
  if (shared->exclusiveOwner == this &&
      std::none_of(shared->cursors.begin(), shared->cursors.end(),
                   [&](const Cursor* other) { return other->Owner().connection == this; }))
    shared->exclusiveOwner = nullptr;
  service_.Released(shared, log);
}

Database& Connection::AddDatabase(std::unique_ptr<Database> database) {
  database->connection = this;
  Database& added = *database;
  databases_[database->id] = std::move(database);
  return added;
}

void Connection::CloseDatabase(uint32_t id, const Log& log) {
  const auto it = databases_.find(id);
  if (it == databases_.end()) return;
  Database& database = *it->second;
  if (database.transaction) EndTransaction(database, false, log);
  std::vector<uint32_t> cursors;
  for (const auto& [cursorId, cursor] : cursors_) {
    if (&cursor->Owner() == &database) cursors.push_back(cursorId);
  }
  for (uint32_t cursorId : cursors) CloseCursor(cursorId, log);
  service_.ReleaseDirectory(database.directory, this, !database.shared);
  databases_.erase(it);
}

uint16_t Connection::EndTransaction(Database& database, bool commit, const Log& log) {
  std::unique_ptr<Transaction> transaction = std::move(database.transaction);
  if (!transaction) return 0;
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  std::vector<std::shared_ptr<SharedTable>> live;
  uint16_t failure = 0;
  for (const std::shared_ptr<SharedTable>& shared : transaction->tables) {
    shared->openTransactions.erase(transaction->id);
    shared->locks.ReleaseTransaction(transaction->id);
    const bool gone = shared->Gone() || (commit && shared->table->ChangedSinceWritten());
    if (commit && gone && failure == 0) {
      say(shared->file + " was changed outside the server; transaction " +
          std::to_string(transaction->id) + " is committed nowhere");
      failure = storage::codes::kChangedOutside;
    }
    if (!shared->stale && shared->table) live.push_back(shared);
  }
  if (failure != 0) commit = false;
  bool journaled = false;
  if (commit && live.size() > 1) {
    std::vector<std::string> files;
    for (const auto& shared : live) files.push_back(shared->table->Path());
    try {
      service_.Journal(log).Commit(transaction->id, files);
      journaled = true;
    } catch (const storage::StorageError& e) {
      // A journal changed outside the server gives the directory up, and the server's last line
      // says so.
      if (!service_.GivenUp()) say(std::string("a commit over several tables failed: ") + e.what());
      commit = false;
      failure = codes::kCommitFailed;
    }
  }
  bool owed = false;
  for (const std::shared_ptr<SharedTable>& shared : live) {
    if (commit) {
      try {
        shared->table->Commit(transaction->id);
        continue;
      } catch (const storage::StorageError& e) {
        if (journaled && e.Code() == storage::codes::kChangedOutside) {
          // The file at the table's path is no longer the one that holds the transaction's
          // changes: no mark can make them count there. The other tables keep the commit, and
          // the client hears that it did not land whole.
          say("transaction " + std::to_string(transaction->id) + " is committed in its other " +
              "tables but not in " + shared->file + ": " + e.what());
          failure = e.Code();
          continue;
        }
        if (journaled) {
          // Committed all the same: the journal holds it, and the mark follows with the table's
          // next write, before the table is let go of or renamed, at a clean stop, or when the
          // table is next read.
          say("the commit mark of transaction " + std::to_string(transaction->id) +
              " is owed to " + shared->file + ", the journal holds the commit: " + e.what());
          shared->table->OweCommit(transaction->id);
          owed = true;
          continue;
        }
        say(e.what());
        failure = e.Code() == storage::codes::kChangedOutside ? e.Code() : codes::kCommitFailed;
      }
    }
    shared->table->RollBack(transaction->id, transaction->undo);
  }
  if (journaled && !owed) service_.Journal(log).Done(transaction->id);
  // Marks owed by earlier commits may have gone with this one's writes.
  service_.SettleCommits(log, false);
  for (const std::shared_ptr<SharedTable>& shared : live) service_.Released(shared, log);
  return failure;
}

}  // namespace zesrv::data
