// Takes outside bytes as what a server answers a client cursor: the open reply (cursor id,
// dictionary, index id), a fetched record, a BLOB read, and the rows of the table list. Whatever
// arrives, the cursor must read only what came, describe only what it could read, and never write
// past the caller's buffers. Records are read as the server sent them, and again with every field
// holding a value, so each field's bytes are taken as its type takes them (a BLOB number, a date).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "zeclient/engine/client_table_testing.h"
#include "zeclient/engine/list_cursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ze::testing::ClientTableRig;
  const std::vector<uint8_t> reply(data, data + size);
  ClientTableRig rig;
  rig.Reply(ze::kMsgOpenCursor, ze::kResultOk, reply);
  rig.Reply(ze::kMsgGetBlob, ze::kResultOk, reply);
  rig.Reply(ze::kMsgTableList, ze::kResultOk, reply);
  rig.Reply(ze::kMsgGetDictionary, ze::kResultOk, reply);
  rig.Reply(ze::kMsgFetchNext, ze::kResultOk, reply);
  rig.Reply(ze::kMsgCreateBlob, ze::kResultOk, reply);

  ze::TZEClientTable table(rig.database, &rig.comms, ze::kTranslateLogical, 0, 0, 0, "", "T",
                           nullptr);
  if (table.OpenCursor() == ze::kResultOk) {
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

  for (const bool tables : {true, false}) {
    ze::TttBaseTable* list = nullptr;
    const ze::TzeResult opened =
        tables ? rig.database->OpenTableList(false, false, nullptr, list)
               : rig.database->OpenVchkList("T", nullptr, list);
    if (opened != ze::kResultOk) continue;
    std::vector<uint8_t> row(ze::kVchkDescSize);
    while (list->GetNextRecord(ze::kNoLock, row.data(), nullptr) == ze::kResultOk) {
    }
  }
  return 0;
}
