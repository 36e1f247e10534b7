// The stand-in server's tables in a process of their own: a server killed in the middle of a
// stream of inserts, and started again, shows every insert it acknowledged.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/data/data_testing.h"
#include "server/storage/storage_testing.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace {

using e2e::ServerProcess;
using zesrv::data::testing::Image;
using zesrv::data::testing::Le32;
using zesrv::storage::testing::AccountRecord;
using zesrv::storage::testing::CodeOf;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";
constexpr uint32_t kRecordSize = 59;

class ServerDataE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(drive_.path() / "DADOS");
    testServer_.WritePlatform("[Drives]\nC=" + drive_.str() + "\n");
  }

  // The server listens on `address`; its tables stay where they are whatever the address.
  std::unique_ptr<ServerProcess> StartServer(const std::string& address) {
    testServer_.SetAddress(address);
    return testServer_.Start();
  }

  std::unique_ptr<ze::TzeClientCommsEngine> Connect() {
    auto client = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false));
    client->Startup();
    EXPECT_EQ(client->Connect(testServer_.Text(), kUser, kPassword), 0);
    return client;
  }

  static uint32_t U32Request(ze::TzeClientCommsEngine& client, uint32_t msgId,
                             const std::vector<uint8_t>& body) {
    uint8_t reply[4] = {};
    EXPECT_EQ(client.Request(msgId, body.data(), static_cast<uint32_t>(body.size()), false, reply, 4,
                             false),
              0);
    return ze::LoadU32(reply);
  }

  // Opens C:\DADOS and a cursor on ACCOUNTS (creating the table first when asked).
  uint32_t OpenCursor(ze::TzeClientCommsEngine& client, bool create) {
    const uint32_t db =
        U32Request(client, 0x105, Image(222, {{0, "\x08" "C:\\DADOS"}, {220, "\x01"}, {221, "\x01"}}));
    if (create) {
      rtl::TMemoryStream request;
      const std::vector<uint8_t> head = Image(37, {{0, Le32(db)}, {5, "\x08" "ACCOUNTS"}});
      request.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
      const std::vector<uint8_t> dictionary = zesrv::storage::testing::AccountsDictionary();
      request.WriteBuffer(dictionary.data(), static_cast<int64_t>(dictionary.size()));
      EXPECT_EQ(client.Request(0x514, &request, 0, true, nullptr, 0, false), 0);
    }
    const std::vector<uint8_t> open =
        Image(74, {{0, Le32(db)}, {4, "\x08" "ACCOUNTS"}, {72, "\x01"}, {73, "\x01"}});
    rtl::TMemoryStream reply;
    EXPECT_EQ(client.Request(0x500, open.data(), 74, false, &reply, 0, true), 0);
    return reply.Size() >= 4 ? ze::LoadU32(reply.Memory()) : 0;
  }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2EDATA", kUser, kPassword};
  testing_support::TempDir drive_;
};

TEST_F(ServerDataE2E, EveryAcknowledgedInsertSurvivesAKilledServer) {
  constexpr int kKillAt = 400;
  std::set<std::string> acknowledged;
  {
    auto server = StartServer("127.77.30.1");
    auto client = Connect();
    const uint32_t cursor = OpenCursor(*client, true);
    for (int i = 0;; ++i) {
      const std::string code = std::to_string(i);
      std::vector<uint8_t> body = Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}});
      const std::vector<uint8_t> record = AccountRecord(code, "STREAM", i);
      body.insert(body.end(), record.begin(), record.end());
      if (i == kKillAt) {
        // Killed while an insert waits for its answer (this one, or one of the next when the
        // answer is quicker than the kill): that insert may or may not have been written.
        client->OnIdle = [&](ze::TzeClientCommsEngine&) {
          if (server->Alive()) server->KillNow();
        };
      }
      const ze::TzeResult result = client->Request(0x805, body.data(),
                                                   static_cast<uint32_t>(body.size()), false,
                                                   nullptr, 0, false);
      if (result != 0) {
        EXPECT_GE(i, kKillAt);
        EXPECT_EQ(result, ze::kResultConnectionLost);
        break;
      }
      acknowledged.insert(code);
      ASSERT_LE(i, kKillAt + 1000) << "the server was not killed";
    }
    client->OnIdle = nullptr;
  }
  ASSERT_GE(acknowledged.size(), static_cast<size_t>(kKillAt));

  // Started again on an address of its own, so no lingering connection of the killed one
  // can stand in its way.
  auto server = StartServer("127.77.30.2");
  auto client = Connect();
  const uint32_t cursor = OpenCursor(*client, false);
  std::set<std::string> found;
  for (;;) {
    std::vector<uint8_t> record(kRecordSize);
    const std::vector<uint8_t> fetch = Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}});
    const ze::TzeResult result =
        client->Request(0x801, fetch.data(), 13, false, record.data(), kRecordSize, false);
    if (result == ze::kResultEof) break;
    ASSERT_EQ(result, 0);
    found.insert(CodeOf(record.data()));
  }
  for (const std::string& code : acknowledged) EXPECT_TRUE(found.count(code)) << code;
  // At most the insert under way when the server died comes on top.
  EXPECT_LE(found.size(), acknowledged.size() + 1);
}

}  // namespace
