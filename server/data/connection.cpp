#include "server/data/connection.h"

#include <algorithm>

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
      CloseDatabase(databases_.begin()->first);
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

std::shared_ptr<SharedTable> Connection::TableOfCursor(uint32_t) { return nullptr; }

Database& Connection::AddDatabase(std::unique_ptr<Database> database) {
  Database& added = *database;
  databases_[database->id] = std::move(database);
  return added;
}

void Connection::CloseDatabase(uint32_t id) {
  const auto it = databases_.find(id);
  if (it == databases_.end()) return;
  Database& database = *it->second;
  if (database.transaction) EndTransaction(database, false);
  service_.ReleaseDirectory(database.directory, this, !database.shared);
  databases_.erase(it);
}

bool Connection::EndTransaction(Database& database, bool commit) {
  std::unique_ptr<Transaction> transaction = std::move(database.transaction);
  if (!transaction) return true;
  bool whole = true;
  for (const std::shared_ptr<SharedTable>& shared : transaction->tables) {
    shared->openTransactions.erase(transaction->id);
    if (shared->stale || !shared->table) continue;
    if (commit) {
      try {
        shared->table->Commit(transaction->id);
        continue;
      } catch (const storage::StorageError&) {
        whole = false;
      }
    }
    shared->table->RollBack(transaction->id, transaction->undo);
  }
  return whole;
}

}  // namespace zesrv::data
