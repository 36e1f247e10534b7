// For tests of cursor, record and BLOB requests: a database with the accounts table
// (storage_testing.h) and the requests a client sends, as literal bodies at the layout's offsets.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/data/data_testing.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"

namespace zesrv::data::testing {

using storage::testing::AccountRecord;
using storage::testing::CodeOf;
using storage::testing::kAccountsRecordSize;

// The record size (59) as a request carries it.
inline constexpr char kRecordSize[] = "\x3B\x00\x00\x00";

class CursorTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_EQ(Create("\x08" "ACCOUNTS", false).errorCode, 0);
  }

  // 0x500 on ACCOUNTS; returns the cursor id (0 on failure).
  uint32_t Open(std::string_view indexName = "", std::string_view indexId = "",
                bool readWrite = true, bool shared = true,
                std::shared_ptr<void>* connection = nullptr, uint32_t db = 0) {
    const DataReply reply =
        Call(connection ? *connection : connection_, 0x500,
             Image(74, {{0, Le32(db ? db : db_)},
                        {4, "\x08" "ACCOUNTS"},
                        {36, indexName},
                        {68, indexId},
                        {72, readWrite ? "\x01" : "\x00"},
                        {73, shared ? "\x01" : "\x00"}}));
    EXPECT_EQ(reply.errorCode, 0);
    return reply.data.size() >= 4 ? U32At(reply.data, 0) : 0;
  }

  DataReply Insert(uint32_t cursor, const std::vector<uint8_t>& record, std::string_view lock = "",
                   std::shared_ptr<void>* connection = nullptr) {
    std::vector<uint8_t> body = Image(13, {{0, Le32(cursor)}, {4, kRecordSize}, {12, lock}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(connection ? *connection : connection_, 0x805, body);
  }
  DataReply Modify(uint32_t cursor, const std::vector<uint8_t>& record, bool release,
                   std::shared_ptr<void>* connection = nullptr) {
    std::vector<uint8_t> body =
        Image(13, {{0, Le32(cursor)}, {4, kRecordSize}, {12, release ? "\x01" : "\x00"}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(connection ? *connection : connection_, 0x806, body);
  }
  // 0x800, 0x801 or 0x802 with the record size and a lock byte.
  DataReply Fetch(uint32_t msgId, uint32_t cursor, std::string_view lock = "",
                  std::shared_ptr<void>* connection = nullptr) {
    return Call(connection ? *connection : connection_, msgId,
                Image(13, {{0, Le32(cursor)}, {4, kRecordSize}, {12, lock}}));
  }
  DataReply Simple(uint32_t msgId, uint32_t cursor) {
    return Call(msgId, Image(4, {{0, Le32(cursor)}}));
  }

  // The codes from the beginning to the end (or, backwards, from the end to the beginning).
  std::vector<std::string> Walk(uint32_t cursor, bool forward = true) {
    EXPECT_EQ(Simple(forward ? 0x700 : 0x701, cursor).errorCode, 0);
    std::vector<std::string> codes;
    for (;;) {
      const DataReply r = Fetch(forward ? 0x801 : 0x802, cursor);
      if (r.errorCode != 0) {
        EXPECT_EQ(r.errorCode, forward ? 0x2202 : 0x2201);
        EXPECT_TRUE(r.data.empty());
        return codes;
      }
      EXPECT_EQ(r.data.size(), kAccountsRecordSize);
      codes.push_back(CodeOf(r.data.data()));
    }
  }

  // The table as its file holds it now, what a server started afresh would serve: read from a
  // copy of the file, which goes when the table does.
  std::shared_ptr<storage::Table> AsTheFileHoldsIt(const std::string& name = "ACCOUNTS") {
    const auto copy = dir_ / ("COPY-" + name + ".ZED");
    std::filesystem::copy_file(dir_ / (name + ".ZED"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::unique_ptr<storage::Table> table = storage::Table::Load(copy.string(), nullptr);
    return std::shared_ptr<storage::Table>(table.release(), [copy](storage::Table* t) {
      delete t;
      std::filesystem::remove(copy);
    });
  }

  void InsertCodes(uint32_t cursor, const std::vector<std::string>& codes) {
    for (const std::string& code : codes)
      ASSERT_EQ(Insert(cursor, AccountRecord(code, "N" + code, 100)).errorCode, 0);
  }
};

}  // namespace zesrv::data::testing
