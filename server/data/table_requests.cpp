// Database-level requests: table lists, dictionaries, creating, deleting, renaming and emptying
// tables, adding and deleting indexes, index builds and transactions.
//
//   id     request body (offset: field)              reply                       results
//   0x103  table list: 0 database id (4),            stream of 48-byte rows:     0; 0x3C09
//          4 wildcard (1+35); 40 bytes               0 name (1+31), 32 exten-
//                                                    sion (1+3), 36 u32 file
//                                                    size, 40 8 zero bytes
//   0x513  get dictionary: 0 database id (4),        stream: the stored          0; 0x3C09; 0x2725
//          4 table name (1+31); 36 bytes             dictionary                  bad name; 0x2728 no
//                                                                                such table; 0x3C45/
//                                                                                0x3C47 damaged file
//   0x514  create table (sent as a stream):          none                        0; 0x3304 exists and
//          0 database id (4), 4 overwrite (1),                                   no overwrite; 0x2803
//          5 table name (1+31), 37 dictionary                                    exists and is open;
//          (stream form) to the end                                              0x2744 dictionary
//                                                                                refused; 0x2907
//   0x515  delete table: 0 database id (4),          none                        0; 0x2728; 0x2803
//          4 table name (1+31); 36 bytes                                         open; 0x2907
//   0x516  rename table: 0 database id (4),          none                        0; 0x2728; 0x3304 the
//          4 old name (1+31), 36 new name (1+31)                                 new name is taken;
//          68 bytes                                                              0x2803 open; 0x2907;
//                                                                                0x2402/0x2503 a
//                                                                                commit mark the
//                                                                                table owes cannot
//                                                                                be written first
//   0x518  empty table: 0 database id (4),           none                        0; 0x2728; 0x3C0A
//          4 cursor id or 0 (4), 8 table name                                    cursor; 0x2A11 a
//          (1+31); 40 bytes                                                      transaction has open
//                                                                                changes; 0x2907
//   0x519  add index: 0 database id (4),             u32 build key               0; 0x2746 descriptor
//          4 cursor id or 0 (4), 8 table name                                    refused (more than 16
//          (1+31), 40 index descriptor (179);                                    key fields included);
//          219 bytes                                                             0x3C42 a unique index
//                                                                                over equal keys;
//                                                                                0x2A11; 0x2907
//   0x51A  delete index: 0 database id (4),          none                        0; 0x2A0F index 0 or
//          4 cursor id or 0 (4), 8 table name                                    neither name nor id;
//          (1+31), 40 index name (1+31), 72                                      0x270D no such index;
//          index id (4); 76 bytes                                                0x2A11; 0x2907
//   0x303  build status: 0 build key (4)             33 bytes: 0 u32 records     0
//                                                    indexed, 4 u16 result, 28
//                                                    finished flag, 32 known
//                                                    flag (0: unknown key)
//   0x400  begin transaction: 0 database id (4),     u32 transaction id          0; 0x3C09; 0x2810 one
//          4 transaction flag (1); 5 bytes                                       is open already
//   0x401  end transaction: 0 transaction id (4),    none                        0; 0x2811 no such
//          4 commit flag (1 commit, 0 roll back)                                 open transaction;
//                                                                                0x3CA1 a commit mark
//                                                                                or the journal
//                                                                                could not be
//                                                                                written (nothing
//                                                                                committed); 0x280E
//                                                                                a table's file was
//                                                                                changed outside
//                                                                                the server: nothing
//                                                                                committed, or, when
//                                                                                found after the
//                                                                                journal took the
//                                                                                commit, committed
//                                                                                in every table but
//                                                                                that one
//
// Choices: the table named by a cursor id is that cursor's table; a name is looked for without
// regard to case. A table that cursors have open is neither deleted, renamed nor replaced; it
// is emptied and given or stripped of indexes in place, with the cursors on it. Indexes are built
// at once, within the add-index request, so its build key always reports the build finished.
// A transaction covers the changes the cursors of its database make; they count only once it is
// committed, and a roll-back (or a connection that ends without a commit) undoes them. A commit
// over several tables counts in all of them or in none, also across a crash (the data
// directory's commit journal, commit_journal.h). What an open transaction changed (records, the
// BLOBs they hold, the unique keys it freed) no one else changes or takes until it ends. A commit
// mark that could not be written once the journal holds the commit is owed: the commit is
// answered 0, and the mark goes with the table's next write, before a rename, before the table
// is let go of, or at a clean stop.
#include <vector>

#include "server/data/table_access.h"
#include "server/storage/dictionary_forms.h"
#include "server/storage/table_directory.h"
#include "zeclient/base/index_descriptor.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"

namespace zesrv::data {
namespace {

constexpr size_t kNameWidth = 32;
constexpr size_t kWildcardWidth = 36;
constexpr size_t kTableRowSize = 48;
constexpr size_t kBuildStatusSize = 33;

DataReply TableList(RequestContext& context, const Body& body) {
  const Database& database = DatabaseOf(context, body.U32(0));
  const std::string wildcard = body.Str(4, kWildcardWidth);
  const std::vector<storage::TableEntry> tables = storage::ListTables(database.directory, wildcard);
  std::vector<uint8_t> rows(tables.size() * kTableRowSize);
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::span<uint8_t> row(rows.data() + i * kTableRowSize, kTableRowSize);
    ze::PutShortStr(row, 0, kNameWidth, tables[i].name);
    ze::PutShortStr(row, 32, 4, tables[i].extension);
    ze::PutU32(row, 36, static_cast<uint32_t>(std::min<uint64_t>(tables[i].size, UINT32_MAX)));
  }
  return Stream(std::move(rows));
}

DataReply GetDictionary(RequestContext& context, const Body& body) {
  const Database& database = DatabaseOf(context, body.U32(0));
  const std::string file = ExistingTableFile(database, body.Str(4, kNameWidth));
  const std::shared_ptr<SharedTable> loaded = context.service.LoadedTable(file);
  if (loaded && !loaded->Gone() && !loaded->table->ChangedOnDisk())
    return Stream(loaded->table->DictionaryStream());
  return Stream(storage::Table::ReadDictionary(file));
}

// The dictionary as the table will keep it, checked and rebuilt outside the server's lock.
std::vector<uint8_t> StoredDictionary(const Body& body) {
  body.Need(37);
  return storage::CanonicalDictionary(body.Rest(37));
}

DataReply CreateTable(RequestContext& context, const Body& body) {
  const Database& database = WritableDatabaseOf(context, body.U32(0));
  const bool overwrite = body.Flag(4);
  const std::string name = storage::CheckTableName(body.Str(5, kNameWidth));
  const std::optional<std::string> existing = storage::FindTableFile(database.directory, name);
  if (existing) {
    if (!overwrite) return Fail(storage::codes::kTableExists);
    RefuseIfInUse(context, *existing);
  }
  storage::Table::CreateStoredFile(
      existing ? *existing : storage::NewTableFile(database.directory, name), context.prepared);
  return Ok();
}

DataReply DeleteTable(RequestContext& context, const Body& body) {
  const Database& database = WritableDatabaseOf(context, body.U32(0));
  const std::string file = ExistingTableFile(database, body.Str(4, kNameWidth));
  RefuseIfInUse(context, file);
  storage::DeleteTableFile(file);
  return Ok();
}

DataReply RenameTable(RequestContext& context, const Body& body) {
  const Database& database = WritableDatabaseOf(context, body.U32(0));
  const std::string file = ExistingTableFile(database, body.Str(4, kNameWidth));
  const std::string to = storage::CheckTableName(body.Str(36, kNameWidth));
  // A commit the journal knows by the file's old name keeps its mark in the file under the new.
  RefuseIfInUse(context, file, true);
  storage::RenameTableFile(file, database.directory, to);
  return Ok();
}

DataReply EmptyTable(RequestContext& context, const Body& body) {
  body.Need(40);
  const std::shared_ptr<SharedTable> shared =
      TableToChange(context, body.U32(0), body.U32(4), body.Str(8, kNameWidth));
  shared->table->Empty();
  TableEmptied(context, *shared);
  context.service.Released(shared, context.log);
  return Ok();
}

DataReply AddIndex(RequestContext& context, const Body& body) {
  const ze::TzeIndexDescriptor descriptor =
      ze::ReadIndexDescriptor(body.Bytes(40, ze::kIndexDescriptorSize));
  if (descriptor.fieldCount > ze::kMaxKeyFields)
    return Fail(codes::kInvalidIndex);
  const std::shared_ptr<SharedTable> shared =
      TableToChange(context, body.U32(0), body.U32(4), body.Str(8, kNameWidth));
  shared->table->AddIndex(descriptor);
  context.service.Released(shared, context.log);
  const uint32_t key = context.service.NewId();
  context.service.NoteBuild(key, BuildStatus{static_cast<uint32_t>(shared->table->RecordCount()),
                                             0, true});
  return U32Reply(key);
}

DataReply DeleteIndex(RequestContext& context, const Body& body) {
  body.Need(76);
  const std::string indexName = body.Str(40, kNameWidth);
  const int32_t indexId = body.I32(72);
  if (indexName.empty() && indexId == 0) return Fail(codes::kIndexReadOnly);
  const std::shared_ptr<SharedTable> shared =
      TableToChange(context, body.U32(0), body.U32(4), body.Str(8, kNameWidth));
  const int32_t number =
      indexName.empty() ? indexId : shared->table->Dictionary().GetIndexFromName(indexName);
  if (number == 0) return Fail(codes::kIndexReadOnly);
  if (number < 0 || number >= shared->table->IndexCount()) return Fail(codes::kNoSuchIndex);
  shared->table->DeleteIndex(number);
  IndexDeleted(context, *shared, number);
  context.service.Released(shared, context.log);
  return Ok();
}

DataReply BuildStatusOf(RequestContext& context, const Body& body) {
  std::vector<uint8_t> reply(kBuildStatusSize);
  if (const std::optional<BuildStatus> status = context.service.Build(body.U32(0))) {
    ze::StoreU32(&reply[0], status->records);
    ze::StoreU16(&reply[4], status->result);
    reply[28] = status->finished ? 1 : 0;
    reply[32] = 1;
  }
  return Ok(std::move(reply));
}

DataReply BeginTransaction(RequestContext& context, const Body& body) {
  body.Need(5);
  Database& database = DatabaseOf(context, body.U32(0));
  if (database.transaction) return Fail(codes::kTransactionActive);
  const uint32_t id = context.service.Journal(context.log).NewTransactionId();
  database.transaction = std::make_unique<Transaction>();
  database.transaction->id = id;
  return U32Reply(database.transaction->id);
}

DataReply EndTransaction(RequestContext& context, const Body& body) {
  body.Need(5);
  Database* database = context.connection.DatabaseOfTransaction(body.U32(0));
  if (!database) return Fail(codes::kNoTransaction);
  const uint16_t result = context.connection.EndTransaction(*database, body.Flag(4), context.log);
  return result == 0 ? Ok() : Fail(result);
}

constexpr Route kRoutes[] = {
    {0x103, TableList},   {0x513, GetDictionary},    {0x514, CreateTable, StoredDictionary},
    {0x515, DeleteTable}, {0x516, RenameTable},      {0x518, EmptyTable},
    {0x519, AddIndex},    {0x51A, DeleteIndex},      {0x303, BuildStatusOf},
    {0x400, BeginTransaction}, {0x401, EndTransaction},
};

}  // namespace

std::span<const Route> TableRoutes() { return kRoutes; }

}  // namespace zesrv::data
