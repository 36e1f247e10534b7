/*
 * Turns the ids and names in a request into the connection's databases and cursors and the
 * service's tables. When one is missing, read-only, replaced or busy, it raises a RequestError or
 * StorageError carrying the code the client gets. Each writable form calls its plain form first,
 * so a lookup error is raised before a read-only one. The BLOB checks hold a BLOB to the locks of
 * every record that holds it, and the last two functions pass a whole-table change on to the
 * table's locks and cursors.
 */
#include "server/data/table_access.h"

#include "server/storage/table_directory.h"

namespace zesrv::data {

Database& DatabaseOf(RequestContext& context, uint32_t id) {
  Database* database = context.connection.FindDatabase(id);
  if (!database) throw RequestError(codes::kNoDatabase, "no database " + std::to_string(id));
  return *database;
}

Database& WritableDatabaseOf(RequestContext& context, uint32_t id) {
  Database& database = DatabaseOf(context, id);
  if (!database.readWrite)
    throw RequestError(codes::kDatabaseReadOnly, database.path + " was opened read-only");
  return database;
}

std::string ExistingTableFile(const Database& database, const std::string& name) {
  // CheckTableName raises for a bad name before the directory is searched.
  const std::string table = storage::CheckTableName(name);
  const std::optional<std::string> file = storage::FindTableFile(database.directory, table);
  if (!file)
    throw storage::StorageError(storage::codes::kNoSuchTable,
                                "no table " + table + " in " + database.path);
  return *file;
}

void RefuseIfInUse(RequestContext& context, const std::string& file, bool writeOwedMarks) {
  // The refusal comes before Drop, so a table in use is never let go of under its cursors.
  if (context.service.Tables().InUse(file))
    throw RequestError(codes::kTableBusy, file + " is open");
  // Held idle, it lets go of its file.
  context.service.Tables().Drop(file, writeOwedMarks);
}

std::shared_ptr<SharedTable> TableToChange(RequestContext& context, uint32_t databaseId,
                                           uint32_t cursorId, const std::string& name) {
  const Database& database = WritableDatabaseOf(context, databaseId);
  std::shared_ptr<SharedTable> shared;
  // With a cursor id the name is not read; without one, the table is loaded from the database's
  // directory.
  if (cursorId != 0) {
    shared = context.connection.TableOfCursor(cursorId);
    if (!shared) throw RequestError(codes::kNoCursor, "no cursor " + std::to_string(cursorId));
  } else {
    shared = context.service.OpenTable(ExistingTableFile(database, name), context.log,
                                       context.mayWait);
  }
  // A replaced file is reported before an open transaction, so 0x280E is the answer when both
  // hold.
  if (shared->Gone())
    throw storage::StorageError(storage::codes::kChangedOutside,
                                shared->file + " was replaced since its cursor opened it");
  if (!shared->openTransactions.empty())
    throw RequestError(codes::kInTransaction, shared->table->Path() +
                                                  " has changes of a transaction still open");
  return shared;
}

Cursor& CursorOf(RequestContext& context, uint32_t id) {
  Cursor* cursor = context.connection.FindCursor(id);
  if (!cursor) throw RequestError(codes::kNoCursor, "no cursor " + std::to_string(id));
  if (cursor->Shared()->Gone())
    throw storage::StorageError(storage::codes::kChangedOutside,
                                cursor->Shared()->file + ", the table of cursor " +
                                    std::to_string(id) +
                                    ", was replaced since the cursor opened it");
  return *cursor;
}

Cursor& WritableCursorOf(RequestContext& context, uint32_t id) {
  Cursor& cursor = CursorOf(context, id);
  if (!cursor.ReadWrite())
    throw storage::StorageError(storage::codes::kTableReadOnly,
                                "cursor " + std::to_string(id) + " may only read");
  return cursor;
}

Transaction* TransactionOf(Cursor& cursor) {
  // Touch makes the table part of the transaction each time a cursor acts inside one; outside a
  // transaction null comes back and nothing is touched.
  Transaction* transaction = cursor.Owner().transaction.get();
  if (transaction) transaction->Touch(cursor.Shared());
  return transaction;
}

void CheckBlobChange(const Cursor& cursor, uint32_t number) {
  const Transaction* txn = cursor.Owner().transaction.get();
  const TableLocks& locks = cursor.Shared()->locks;
  // Every record that holds the BLOB must be free to this cursor under its transaction, with 0
  // standing for none; a single locked record refuses the change.
  for (uint32_t seq : cursor.Table().OwnersOf(number)) {
    if (!locks.MayChangeRecord(seq, cursor.Id(), txn ? txn->id : 0))
      throw RequestError(codes::kRecordLocked,
                         "a record that holds BLOB " + std::to_string(number) + " is locked");
  }
  if (locks.TableBlocksChanges(cursor.Id()))
    throw RequestError(codes::kTableLocked, "the table is locked");
}

std::vector<storage::BlobContent> BlobsToPost(Cursor& cursor, const uint8_t* record) {
  const std::vector<uint32_t> numbers = cursor.Table().BlobsOf(record);
  std::vector<storage::BlobContent> blobs = cursor.Blobs().For(numbers);
  for (const storage::BlobContent& blob : blobs) {
    // A BLOB that the cursor's store reports as Made skips the lock check; every other BLOB is
    // checked as its records would be.
    if (!cursor.Blobs().Made(blob.number)) CheckBlobChange(cursor, blob.number);
  }
  return blobs;
}

// Once the records are gone, their record locks would name records that no longer exist.
void TableEmptied(RequestContext&, SharedTable& shared) { shared.locks.DropRecordLocks(); }

void IndexDeleted(RequestContext&, SharedTable& shared, int32_t number) {
  // Every cursor open on the table hears of the deleted number, the one that asked included.
  for (Cursor* cursor : shared.cursors) cursor->IndexDeleted(number);
}

}  // namespace zesrv::data
