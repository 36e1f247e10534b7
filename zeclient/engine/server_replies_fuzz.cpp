// Takes outside bytes as what a server answers a client cursor and a client database: the open
// reply (cursor id, dictionary, index id), a fetched record, a BLOB read, the rows of the table
// list, and a table's dictionary (the open reply's, from its fifth byte). Whatever arrives, the
// cursor must read only what came, describe only what it could read, and never write past the
// caller's buffers. Records are read as the server sent them, and again with every field holding
// a value, so each field's bytes are taken as its type takes them (a BLOB number, a date).
//
// The database's lists are read too, each row into a buffer of exactly the row's size: the table
// list gives one row for every whole row of the reply; the field, index and validity lists of the
// open table describe its dictionary (written out and read back), one row for each field, index
// or checked field; those of a table that is not open read the dictionary the server sends.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/kernel/exception.h"
#include "platform/kernel/stream.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/client_cursors.h"
#include "zeclient/engine/client_table_testing.h"
#include "zeclient/engine/list_cursors.h"

namespace {

// The rows a list hands out until it answers something else (kept in `end`), each into a buffer
// of its own, as long as a row; the list is closed after.
int32_t ReadRows(ze::TttBaseTable& list, size_t rowSize, ze::TzeResult& end) {
  int32_t rows = 0;
  for (;;) {
    std::vector<uint8_t> row(rowSize);
    end = list.GetNextRecord(ze::kNoLock, row.data(), nullptr);
    if (end != ze::kResultOk) break;
    ++rows;
  }
  if (list.CloseCursor() != ze::kResultOk) std::abort();
  return rows;
}

// A dictionary list of `name`: when it reads to its end, it must have given `expected` rows (none
// expected: -1). `open` opens it on the database.
void ReadDictionaryList(const std::function<ze::TzeResult(ze::TttBaseTable*&)>& open,
                        size_t rowSize, int32_t expected) {
  ze::TttBaseTable* list = nullptr;
  if (open(list) != ze::kResultOk) {
    if (expected >= 0) std::abort();  // the open table's own dictionary could not be read back
    return;
  }
  ze::TzeResult end = ze::kResultOk;
  const int32_t rows = ReadRows(*list, rowSize, end);
  if (expected >= 0 && end == ze::kResultEof && rows != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ze::testing::ClientTableRig;
  // As the client engine does when it is made: the database's lists are the client's own.
  static const bool installed = (ze::InstallClientCursors(), true);
  (void)installed;
  const std::vector<uint8_t> reply(data, data + size);
  const std::vector<uint8_t> dictionaryReply(data + std::min<size_t>(size, 4), data + size);
  ClientTableRig rig;
  rig.Reply(ze::kMsgOpenCursor, ze::kResultOk, reply);
  rig.Reply(ze::kMsgGetBlob, ze::kResultOk, reply);
  rig.Reply(ze::kMsgTableList, ze::kResultOk, reply);
  rig.Reply(ze::kMsgGetDictionary, ze::kResultOk, dictionaryReply);
  rig.Reply(ze::kMsgFetchNext, ze::kResultOk, reply);
  rig.Reply(ze::kMsgCreateBlob, ze::kResultOk, reply);

  // One of the database's cursors, so that its lists find it open.
  auto* const opened = new ze::TZEClientTable(rig.database, &rig.comms, ze::kTranslateLogical, 0,
                                              0, 0, "", "T", &rig.database->Cursors());
  ze::TZEClientTable& table = *opened;
  const bool isOpen = table.OpenCursor() == ze::kResultOk;
  if (isOpen) {
    std::vector<uint8_t> record(table.GetRecordSize());
    table.InitRecord(record.data());
    std::vector<uint8_t> props(ze::kCurPropsSize);
    table.GetCursorProps(props);
    std::vector<uint8_t> desc(ze::kIdxDescSize);
    for (uint16_t n = 0; n <= table.Dictionary().IndexCount(); ++n) table.GetIndexDesc(n, desc);
    std::vector<uint8_t> value(64 * 1024);
    const auto readFields = [&] {
      for (uint16_t field = 1; field <= table.FieldDescs().Count(); ++field) {
        bool blank = false;
        table.GetField(field, record.data(), value.data(), blank);
        uint32_t read = 0;
        table.GetBlob(record.data(), field, 0, 64, value.data(), read);
        uint32_t blobSize = 0;
        table.GetBlobSize(record.data(), field, blobSize);
      }
    };
    readFields();
    if (table.GetNextRecord(ze::kNoLock, record.data(), nullptr) == ze::kResultOk) readFields();
    // Every field holding a value; a BLOB written into a field that holds none takes the number
    // the server gives it.
    const ze::TzeDataDictionary& dictionary = table.Dictionary();
    if (static_cast<size_t>(dictionary.GetRecordLength()) <= record.size()) {
      std::fill(record.begin() + dictionary.RecordLength(),
                record.begin() + dictionary.GetRecordLength(), uint8_t{0});
    }
    readFields();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (uint16_t field = 1; field <= table.FieldDescs().Count(); ++field) {
      dictionary.SetRecordFieldNull(field - 1, record.data(), true);
      table.PutBlob(record.data(), field, 0, sizeof bytes, bytes);
    }
  }

  // A BLOB field holding a number, read through whatever the reply claims.
  ClientTableRig blobs;
  blobs.Reply(ze::kMsgGetBlob, ze::kResultOk, reply);
  ze::TZEClientTable& accounts = blobs.OpenAccounts();
  std::vector<uint8_t> record = blobs.NewRecord(accounts);
  const uint8_t number[4] = {1, 0, 0, 0};
  accounts.Dictionary().SetRecordField(3, record.data(), number);
  std::vector<uint8_t> destination(32);
  uint32_t read = 0;
  accounts.GetBlob(record.data(), 4, 0, 32, destination.data(), read);

  ze::TZEClientDatabase& database = *rig.database;
  ze::TttBaseTable* tables = nullptr;
  if (database.OpenTableList(false, false, nullptr, tables) != ze::kResultOk) std::abort();
  ze::TzeResult end = ze::kResultOk;
  const int32_t rows = ReadRows(*tables, ze::kTableRowSize, end);
  if (end != ze::kResultEof || rows != static_cast<int32_t>(size / ze::kTableListServerRowSize))
    std::abort();

  // The open table's lists come from its own dictionary (when it has fields: none, and the server
  // is asked; so is it for a dictionary the writer's checks refuse, which the reader took as it
  // came); another table's from the server.
  const ze::TzeDataDictionary& own = table.Dictionary();
  const bool fromCursor = isOpen && own.FieldCount() > 0;
  for (const char* name : {"T", "OTHER"}) {
    const bool mine = fromCursor && name[0] == 'T';
    for (const bool physical : {true, false}) {
      ReadDictionaryList(
          [&](ze::TttBaseTable*& list) {
            return database.OpenFieldList(name, nullptr, physical, list);
          },
          ze::kFldDescSize, mine ? own.FieldCount() : -1);
    }
    ReadDictionaryList(
        [&](ze::TttBaseTable*& list) { return database.OpenIndexList(name, nullptr, list); },
        ze::kIdxDescSize, mine ? own.IndexCount() : -1);
    ReadDictionaryList(
        [&](ze::TttBaseTable*& list) { return database.OpenVchkList(name, nullptr, list); },
        ze::kVchkDescSize, mine ? ze::ValidityRowCount(own) : -1);
  }
  return 0;
}
