// A client connection to the stand-in server for tests that go below the components: the
// database requests as literal bodies at the layout's offsets, their results as the server gave
// them. One client belongs to the thread that made it.
#pragma once

#include <gtest/gtest.h>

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

  // The reply's data in `reply` (when given); the result. A request the transport could not
  // carry is the connection lost.
  ze::TzeResult Call(uint32_t msgId, const Bytes& body, Bytes* reply = nullptr) {
    rtl::TMemoryStream stream;
    ze::TzeResult result = 0;
    try {
      result = engine_->Request(msgId, body.data(), static_cast<uint32_t>(body.size()), false,
                                &stream, 0, true);
    } catch (const std::exception&) {
      return ze::kResultConnectionLost;
    }
    if (reply) reply->assign(stream.Memory(), stream.Memory() + stream.Size());
    return result;
  }

  // Request 0x104: name at 0 and path at 32, each a length byte and its text.
  ze::TzeResult AddAlias(const std::string& name, const std::string& path) {
    using zesrv::data::testing::Image;
    return Call(0x104, Image(252, {{0, std::string(1, static_cast<char>(name.size())) + name},
                                   {32, std::string(1, static_cast<char>(path.size())) + path}}));
  }

  // C:\DADOS, shared; 0 when it cannot be opened.
  uint32_t OpenDatabase() {
    using zesrv::data::testing::Image;
    Bytes reply;
    EXPECT_EQ(Call(0x105,
                   Image(222, {{0,
                                "\x08"
                                "C:\\DADOS"},
                               {220, "\x01"},
                               {221, "\x01"}}),
                   &reply),
              0);
    return reply.size() >= 4 ? ze::LoadU32(reply.data()) : 0;
  }
  // An accounts table (storage_testing.h) of that name in the database.
  ze::TzeResult CreateTable(uint32_t db, const std::string& name) {
    using zesrv::data::testing::Image;
    using zesrv::data::testing::Le32;
    rtl::TMemoryStream request;
    const Bytes head =
        Image(37, {{0, Le32(db)}, {5, std::string(1, static_cast<char>(name.size())) + name}});
    request.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    const Bytes dictionary = zesrv::storage::testing::AccountsDictionary();
    request.WriteBuffer(dictionary.data(), static_cast<int64_t>(dictionary.size()));
    try {
      return engine_->Request(0x514, &request, 0, true, nullptr, 0, false);
    } catch (const std::exception&) {
      return ze::kResultConnectionLost;
    }
  }
  // A cursor on the table by its ByCode index.
  ze::TzeResult OpenCursor(uint32_t db, const std::string& name, uint32_t& cursor) {
    using zesrv::data::testing::Image;
    using zesrv::data::testing::Le32;
    Bytes reply;
    const ze::TzeResult result =
        Call(0x500,
             Image(74, {{0, Le32(db)},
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
    using zesrv::data::testing::Image;
    using zesrv::data::testing::Le32;
    Bytes body = Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(0x805, body);
  }
  // Every record of the cursor's table, by code.
  std::map<std::string, Bytes> All(uint32_t cursor) {
    using zesrv::data::testing::Image;
    using zesrv::data::testing::Le32;
    std::map<std::string, Bytes> records;
    EXPECT_EQ(Call(0x700, Image(4, {{0, Le32(cursor)}})), 0);
    for (;;) {
      Bytes record;
      const ze::TzeResult result =
          Call(0x801, Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}}), &record);
      if (result == ze::kResultEof) return records;
      EXPECT_EQ(result, 0);
      if (result != 0 || record.size() != kRecordSize) return records;
      records[zesrv::storage::testing::CodeOf(record.data())] = record;
    }
  }
  ze::TzeResult Begin(uint32_t db, uint32_t& txn) {
    using zesrv::data::testing::Image;
    using zesrv::data::testing::Le32;
    Bytes reply;
    const ze::TzeResult result = Call(0x400, Image(5, {{0, Le32(db)}}), &reply);
    txn = reply.size() >= 4 ? ze::LoadU32(reply.data()) : 0;
    return result;
  }
  ze::TzeResult End(uint32_t txn, bool commit) {
    using zesrv::data::testing::Image;
    using zesrv::data::testing::Le32;
    return Call(0x401, Image(5, {{0, Le32(txn)}, {4, commit ? "\x01" : "\x00"}}));
  }

 private:
  std::unique_ptr<ze::TzeClientCommsEngine> engine_;
  ze::TzeResult connected_ = 0;
};

}  // namespace e2e
