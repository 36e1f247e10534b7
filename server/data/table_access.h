// How requests reach databases and tables: by id within the connection, by name within a
// database's directory, and the checks a change of a whole table must pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/data/request_context.h"

namespace zesrv::data {

// Raise RequestError 0x3C09 for a database this connection has not open; the writable form also
// 0x2907 for a database opened read-only.
Database& DatabaseOf(RequestContext& context, uint32_t id);
Database& WritableDatabaseOf(RequestContext& context, uint32_t id);

// The file of a table named by a client. Raises StorageError: 0x2725 no table name, 0x2728 no
// such table.
std::string ExistingTableFile(const Database& database, const std::string& name);

// Raises RequestError 0x2803 while cursors or an open transaction use the table of this file;
// a table the server holds idle lets go of the file. With writeOwedMarks (the file is to be
// renamed) the commit marks it owes are written to it first, and a failure to raises.
void RefuseIfInUse(RequestContext& context, const std::string& file, bool writeOwedMarks = false);

// The table a whole-table change (empty, add or delete an index) works on: the table of the
// cursor when one is named, else the named table of the database, loaded for the change. Raises
// for a read-only database, an unknown cursor or table, a table whose file was replaced, and
// (0x2A11) a table with changes of a transaction still open.
std::shared_ptr<SharedTable> TableToChange(RequestContext& context, uint32_t databaseId,
                                           uint32_t cursorId, const std::string& name);

// A cursor of this connection: raise RequestError 0x3C0A for one it has not open, StorageError
// 0x280E when its table's file was replaced since it opened it, or a write found the file changed
// outside the server. The writable form also refuses a read-only cursor (0x2A0B).
Cursor& CursorOf(RequestContext& context, uint32_t id);
Cursor& WritableCursorOf(RequestContext& context, uint32_t id);

// The transaction a cursor's changes belong to (nothing outside one); the table joins it.
Transaction* TransactionOf(Cursor& cursor);

// Raises RequestError unless the cursor may change the BLOB the way it may change a record:
// 0x3C3D while another cursor's lock or another transaction holds a record that holds the BLOB,
// 0x3C3E while another cursor has the table write-locked.
void CheckBlobChange(const Cursor& cursor, uint32_t number);

// The BLOBs the record holds that the cursor changed, checked to be free to change, to post with
// the record.
std::vector<storage::BlobContent> BlobsToPost(Cursor& cursor, const uint8_t* record);

// What the cursors on a table learn of a whole-table change.
void TableEmptied(RequestContext& context, SharedTable& shared);
void IndexDeleted(RequestContext& context, SharedTable& shared, int32_t number);

}  // namespace zesrv::data
