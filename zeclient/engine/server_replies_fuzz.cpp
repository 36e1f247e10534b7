// Takes outside bytes as what a server answers a client cursor and a client database: the open
// reply (cursor id, dictionary, index id), a fetched record, a BLOB read, the rows of the table
// list, and a table's dictionary (the open reply's, from its fifth byte). Whatever arrives, the
// cursor must read only what came, describe only what it could read, and never write past the
// caller's buffers. Records are read as the server sent them, and again with every field holding
// a value, so each field's bytes are taken as its type takes them (a BLOB number, a date).
//
// The database's lists are read too, each row into a buffer of exactly the row's size, and held
// row by row against what the reply said, read here on its own (server_replies_fuzz_rows.h): the
// table list against every whole row of the reply; the field, index and validity lists of the
// open table against its dictionary as the writer sends it on, and those of a table that is not
// open against the dictionary the server sends. Each list must give every row it owes and then
// the end of the table, however it stops; a list of a dictionary the client refuses must not
// open.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/exception.h"
#include "platform/kernel/stream.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/client_cursors.h"
#include "zeclient/engine/client_table_testing.h"
#include "zeclient/engine/list_cursors.h"
#include "zeclient/engine/server_replies_fuzz_dictionary.h"
#include "zeclient/engine/server_replies_fuzz_rows.h"

namespace {

using ze::testing::ExpectedRow;

[[noreturn]] void Fail(const std::string& list, const char* what, size_t row, long detail) {
  std::fprintf(stderr, "%s: %s (row %zu, %ld)\n", list.c_str(), what, row, detail);
  std::abort();
}

// The list `open` opens must hand out `rows` one by one, each into a buffer as long as a row with
// record properties whose first 4 bytes it clears, then answer the end of the table, and again
// when asked once more. Without rows (a dictionary the client refuses) it must not open.
void CheckList(const std::string& name,
               const std::function<ze::TzeResult(ze::TttBaseTable*&)>& open, size_t rowSize,
               const std::optional<std::vector<ExpectedRow>>& rows) {
  ze::TttBaseTable* list = nullptr;
  const ze::TzeResult opened = open(list);
  if (!rows) {
    if (opened == ze::kResultOk) Fail(name, "opened on a reply the client refuses", 0, 0);
    return;
  }
  if (opened != ze::kResultOk) Fail(name, "did not open", 0, opened);
  for (size_t n = 0; n <= rows->size(); ++n) {
    std::vector<uint8_t> row(rowSize, 0xA5);
    uint8_t props[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    const ze::TzeResult result = list->GetNextRecord(ze::kNoLock, row.data(), props);
    if (props[0] != 0 || props[1] != 0 || props[2] != 0 || props[3] != 0) {
      Fail(name, "record properties not cleared", n, result);
    }
    if (n == rows->size()) {
      if (result != ze::kResultEof) Fail(name, "more rows than owed, or no end", n, result);
      break;
    }
    if (result != ze::kResultOk) Fail(name, "stopped before its last row", n, result);
    if (const auto at = (*rows)[n].FirstDifference(row)) {
      Fail(name, "row differs at byte", n, static_cast<long>(*at));
    }
  }
  if (list->GetNextRecord(ze::kNoLock, nullptr, nullptr) != ze::kResultEof) {
    Fail(name, "went on past its end", rows->size(), 0);
  }
  if (list->CloseCursor() != ze::kResultOk) Fail(name, "did not close", 0, 0);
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
  const std::span<const uint8_t> bytes(data, size);
  CheckList(
      "table list",
      [&](ze::TttBaseTable*& list) { return database.OpenTableList(false, false, nullptr, list); },
      ze::testing::kTableRowBytes, ze::testing::TableRows(bytes));

  // Another table's lists show the server's dictionary. The open table's show its cursor's, as the
  // writer sends it on, when the cursor holds one with fields that the writer takes; otherwise the
  // server is asked, and answers with the same form.
  using ze::testing::FormDictionary;
  const std::optional<FormDictionary> replied = ze::testing::ReadFormDictionary(dictionaryReply);
  std::optional<FormDictionary> own = replied;
  if (isOpen && table.Dictionary().FieldCount() > 0) {
    if (!replied) Fail("open table", "took a dictionary the client refuses", 0, 0);
    if (auto written = ze::testing::WrittenAgain(*replied)) own = std::move(written);
  }
  for (const std::string name : {"T", "OTHER"}) {
    const std::optional<FormDictionary>& dictionary = name == "T" ? own : replied;
    const auto rowsOf = [&](auto build) -> std::optional<std::vector<ExpectedRow>> {
      if (!dictionary) return std::nullopt;
      return build(*dictionary);
    };
    for (const bool physical : {true, false}) {
      CheckList(
          name + (physical ? ": physical field list" : ": logical field list"),
          [&](ze::TttBaseTable*& list) {
            return database.OpenFieldList(name.c_str(), nullptr, physical, list);
          },
          ze::testing::kFieldRowBytes,
          rowsOf([&](const FormDictionary& d) { return ze::testing::FieldRows(d, physical); }));
    }
    CheckList(
        name + ": index list",
        [&](ze::TttBaseTable*& list) {
          return database.OpenIndexList(name.c_str(), nullptr, list);
        },
        ze::testing::kIndexRowBytes, rowsOf(ze::testing::IndexRows));
    CheckList(
        name + ": validity list",
        [&](ze::TttBaseTable*& list) { return database.OpenVchkList(name.c_str(), nullptr, list); },
        ze::testing::kValidityRowBytes, rowsOf(ze::testing::ValidityRows));
  }
  return 0;
}
