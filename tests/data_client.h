// A client connection to the stand-in server for tests that go below the components: the
// database requests as literal bodies at the layout's offsets, their results as the server gave
// them. One client belongs to the thread that made it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "server/data/data_testing.h"
#include "server/storage/storage_testing.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace e2e {
namespace data_testing = zesrv::data::testing;

class DataClient {
 public:
  using Bytes = std::vector<uint8_t>;
  // The record size of the accounts table (storage_testing.h) that the table requests use.
  static constexpr uint32_t kRecordSize = zesrv::storage::testing::kAccountsRecordSize;

  // Connected and logged in when Connected() says so.
  DataClient(const std::string& server, const std::string& user, const std::string& password)
      : engine_(std::make_unique<ze::TzeClientCommsEngine>(
            "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false))) {
    engine_->Startup();
    connected_ = engine_->Connect(server, user, password);
  }
  // The login's result.
  ze::TzeResult Connected() const { return connected_; }
  ze::TzeClientCommsEngine& Engine() { return *engine_; }

  // The reply's data in `reply` (when given); the result.
  ze::TzeResult Call(uint32_t msgId, const Bytes& body, Bytes* reply = nullptr) {
    rtl::TMemoryStream stream;
    ze::TzeResult result = 0;
    try {
      result = engine_->Request(msgId, body.data(), static_cast<uint32_t>(body.size()), false,
                                &stream, 0, true);
    } catch (const std::exception&) {
      // A request sent into a connection the server's death has just reset raises the
      // transport's error: while the test ends the server, that too is the connection lost.
      if (!killing) throw;
      return ze::kResultConnectionLost;
    }
    if (reply) reply->assign(stream.Memory(), stream.Memory() + stream.Size());
    return result;
  }
  // Set while the test kills or stops the server under this client.
  bool killing = false;
  uint32_t U32Call(uint32_t msgId, const Bytes& body, ze::TzeResult* result = nullptr) {
    Bytes reply;
    const ze::TzeResult r = Call(msgId, body, &reply);
    if (result)
      *result = r;
    else
      EXPECT_EQ(r, 0) << "request " << msgId;
    return reply.size() >= 4 ? ze::LoadU32(reply.data()) : 0;
  }

  // Request 0x104: name at 0 and path at 32, each a length byte and its text.
  ze::TzeResult AddAlias(const std::string& name, const std::string& path) {
    return Call(0x104, data_testing::Image(
                           252, {{0, std::string(1, static_cast<char>(name.size())) + name},
                                 {32, std::string(1, static_cast<char>(path.size())) + path}}));
  }

  // C:\DADOS, shared; 0 when it cannot be opened.
  uint32_t OpenDatabase() {
    return U32Call(0x105, data_testing::Image(222, {{0,
                                                     "\x08"
                                                     "C:\\DADOS"},
                                                    {220, "\x01"},
                                                    {221, "\x01"}}));
  }
  // An accounts table (storage_testing.h) of that name in the database; expected to be made.
  ze::TzeResult CreateTable(uint32_t db, const std::string& name) {
    rtl::TMemoryStream request;
    const Bytes head = data_testing::Image(
        37,
        {{0, data_testing::Le32(db)}, {5, std::string(1, static_cast<char>(name.size())) + name}});
    request.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    const Bytes dictionary = zesrv::storage::testing::AccountsDictionary();
    request.WriteBuffer(dictionary.data(), static_cast<int64_t>(dictionary.size()));
    const ze::TzeResult result = engine_->Request(0x514, &request, 0, true, nullptr, 0, false);
    EXPECT_EQ(result, 0) << "creating " << name;
    return result;
  }
  // A cursor on the table by its ByCode index.
  ze::TzeResult OpenCursor(uint32_t db, const std::string& name, uint32_t& cursor) {
    Bytes reply;
    const ze::TzeResult result =
        Call(0x500,
             data_testing::Image(74, {{0, data_testing::Le32(db)},
                                      {4, std::string(1, static_cast<char>(name.size())) + name},
                                      {36,
                                       "\x06"
                                       "ByCode"},
                                      {72, "\x01"},
                                      {73, "\x01"}}),
             &reply);
    cursor = reply.size() >= 4 ? ze::LoadU32(reply.data()) : 0;
    return result;
  }
  ze::TzeResult Insert(uint32_t cursor, const Bytes& record) {
    Bytes body = data_testing::Image(
        13, {{0, data_testing::Le32(cursor)}, {4, data_testing::Le32(kRecordSize)}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(0x805, body);
  }
  ze::TzeResult Modify(uint32_t cursor, const Bytes& record) {
    Bytes body = data_testing::Image(
        13, {{0, data_testing::Le32(cursor)}, {4, data_testing::Le32(kRecordSize)}, {12, "\x01"}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(0x806, body);
  }
  // The record of the code, write-locked, as the cursor now stands on it.
  ze::TzeResult EditByCode(uint32_t cursor, const std::string& code, Bytes& record) {
    Bytes body = data_testing::Image(25, {{0, data_testing::Le32(cursor)},
                                          {4, "\x01"},
                                          {13, data_testing::Le32(kRecordSize)},
                                          {17, data_testing::Le32(12)}});
    Bytes key(12, 0);
    key[0] = static_cast<uint8_t>(code.size());
    std::copy(code.begin(), code.end(), key.begin() + 1);
    key[11] = 0xFE;  // the one key field is not null
    body.insert(body.end(), key.begin(), key.end());
    if (const ze::TzeResult found = Call(0x808, body)) return found;
    return Call(0x800,
                data_testing::Image(13, {{0, data_testing::Le32(cursor)},
                                         {4, data_testing::Le32(kRecordSize)},
                                         {12, "\x02"}}),
                &record);
  }
  ze::TzeResult MakeBlob(uint32_t cursor, uint32_t& number) {
    ze::TzeResult result = 0;
    number = U32Call(0x600, data_testing::Image(4, {{0, data_testing::Le32(cursor)}}), &result);
    return result;
  }
  ze::TzeResult PutBlob(uint32_t cursor, uint32_t number, const Bytes& bytes) {
    if (const ze::TzeResult cut = Call(
            0x604, data_testing::Image(
                       12, {{0, data_testing::Le32(cursor)}, {4, data_testing::Le32(number)}})))
      return cut;
    Bytes body =
        data_testing::Image(16, {{0, data_testing::Le32(cursor)},
                                 {4, data_testing::Le32(number)},
                                 {12, data_testing::Le32(static_cast<uint32_t>(bytes.size()))}});
    body.insert(body.end(), bytes.begin(), bytes.end());
    return Call(0x605, body);
  }
  Bytes ReadBlob(uint32_t cursor, uint32_t number) {
    const uint32_t size = U32Call(0x603, data_testing::Image(8, {{0, data_testing::Le32(cursor)},
                                                                 {4, data_testing::Le32(number)}}));
    Bytes reply;
    if (size == 0) return {};
    EXPECT_EQ(Call(0x602,
                   data_testing::Image(16, {{0, data_testing::Le32(cursor)},
                                            {4, data_testing::Le32(number)},
                                            {12, data_testing::Le32(size)}}),
                   &reply),
              0);
    return reply.size() > 4 ? Bytes(reply.begin() + 4, reply.end()) : Bytes{};
  }
  // Every record of the cursor's table, by code.
  std::map<std::string, Bytes> All(uint32_t cursor) {
    std::map<std::string, Bytes> records;
    EXPECT_EQ(Call(0x700, data_testing::Image(4, {{0, data_testing::Le32(cursor)}})), 0);
    for (;;) {
      Bytes record;
      const ze::TzeResult result =
          Call(0x801,
               data_testing::Image(
                   13, {{0, data_testing::Le32(cursor)}, {4, data_testing::Le32(kRecordSize)}}),
               &record);
      if (result == ze::kResultEof) return records;
      EXPECT_EQ(result, 0);
      if (result != 0 || record.size() != kRecordSize) return records;
      records[zesrv::storage::testing::CodeOf(record.data())] = record;
    }
  }
  ze::TzeResult Begin(uint32_t db, uint32_t& txn) {
    ze::TzeResult result = 0;
    txn = U32Call(0x400, data_testing::Image(5, {{0, data_testing::Le32(db)}}), &result);
    return result;
  }
  ze::TzeResult End(uint32_t txn, bool commit) {
    return Call(0x401, data_testing::Image(
                           5, {{0, data_testing::Le32(txn)}, {4, commit ? "\x01" : "\x00"}}));
  }

 private:
  std::unique_ptr<ze::TzeClientCommsEngine> engine_;
  ze::TzeResult connected_ = 0;
};

}  // namespace e2e
