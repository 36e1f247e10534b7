// The stand-in server as a process of its own with a data directory and a drive of the test's: a
// client that sends the database requests as literal bodies at the layout's offsets, and a fixture
// that starts the server, kills it as a crash would and reads tables back after a restart.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/data/data_testing.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace server_data_e2e {

using e2e::ServerProcess;
using zesrv::data::testing::Image;
using zesrv::data::testing::Le32;
using zesrv::storage::testing::AccountRecord;
using zesrv::storage::testing::CodeOf;
using Bytes = std::vector<uint8_t>;


inline constexpr char kUser[] = "MARIA";
inline constexpr char kPassword[] = "s3nha";
inline constexpr uint32_t kRecordSize = 59;

// The requests of one client connection, as literal bodies at the layout's offsets.
class DataClient {
 public:
  explicit DataClient(const std::string& server)
      : engine_(std::make_unique<ze::TzeClientCommsEngine>(
            "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false))) {
    engine_->Startup();
    EXPECT_EQ(engine_->Connect(server, kUser, kPassword), 0);
  }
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
      // transport's error: while the test kills the server, that too is the connection lost.
      if (!killing) throw;
      return ze::kResultConnectionLost;
    }
    if (reply) reply->assign(stream.Memory(), stream.Memory() + stream.Size());
    return result;
  }
  // Set while the test kills the server under this client.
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

  uint32_t OpenDatabase() {
    return U32Call(0x105, Image(222, {{0,
                                       "\x08"
                                       "C:\\DADOS"},
                                      {220, "\x01"},
                                      {221, "\x01"}}));
  }
  void CreateTable(uint32_t db, const std::string& name) {
    rtl::TMemoryStream request;
    const Bytes head =
        Image(37, {{0, Le32(db)}, {5, std::string(1, static_cast<char>(name.size())) + name}});
    request.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    const Bytes dictionary = zesrv::storage::testing::AccountsDictionary();
    request.WriteBuffer(dictionary.data(), static_cast<int64_t>(dictionary.size()));
    EXPECT_EQ(engine_->Request(0x514, &request, 0, true, nullptr, 0, false), 0);
  }
  ze::TzeResult OpenCursor(uint32_t db, const std::string& name, uint32_t& cursor) {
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
    Bytes body = Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(0x805, body);
  }
  ze::TzeResult Modify(uint32_t cursor, const Bytes& record) {
    Bytes body = Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}, {12, "\x01"}});
    body.insert(body.end(), record.begin(), record.end());
    return Call(0x806, body);
  }
  // The record of the code, write-locked, as the cursor now stands on it.
  ze::TzeResult EditByCode(uint32_t cursor, const std::string& code, Bytes& record) {
    Bytes body =
        Image(25, {{0, Le32(cursor)}, {4, "\x01"}, {13, Le32(kRecordSize)}, {17, Le32(12)}});
    Bytes key(12, 0);
    key[0] = static_cast<uint8_t>(code.size());
    std::copy(code.begin(), code.end(), key.begin() + 1);
    key[11] = 0xFE;  // the one key field is not null
    body.insert(body.end(), key.begin(), key.end());
    if (const ze::TzeResult found = Call(0x808, body)) return found;
    return Call(0x800, Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}, {12, "\x02"}}),
                &record);
  }
  ze::TzeResult MakeBlob(uint32_t cursor, uint32_t& number) {
    ze::TzeResult result = 0;
    number = U32Call(0x600, Image(4, {{0, Le32(cursor)}}), &result);
    return result;
  }
  ze::TzeResult PutBlob(uint32_t cursor, uint32_t number, const Bytes& bytes) {
    if (const ze::TzeResult cut = Call(0x604, Image(12, {{0, Le32(cursor)}, {4, Le32(number)}})))
      return cut;
    Bytes body = Image(
        16,
        {{0, Le32(cursor)}, {4, Le32(number)}, {12, Le32(static_cast<uint32_t>(bytes.size()))}});
    body.insert(body.end(), bytes.begin(), bytes.end());
    return Call(0x605, body);
  }
  Bytes ReadBlob(uint32_t cursor, uint32_t number) {
    const uint32_t size = U32Call(0x603, Image(8, {{0, Le32(cursor)}, {4, Le32(number)}}));
    Bytes reply;
    if (size == 0) return {};
    EXPECT_EQ(
        Call(0x602, Image(16, {{0, Le32(cursor)}, {4, Le32(number)}, {12, Le32(size)}}), &reply),
        0);
    return reply.size() > 4 ? Bytes(reply.begin() + 4, reply.end()) : Bytes{};
  }
  // Every record of the cursor's table, by code.
  std::map<std::string, Bytes> All(uint32_t cursor) {
    std::map<std::string, Bytes> records;
    EXPECT_EQ(Call(0x700, Image(4, {{0, Le32(cursor)}})), 0);
    for (;;) {
      Bytes record;
      const ze::TzeResult result =
          Call(0x801, Image(13, {{0, Le32(cursor)}, {4, Le32(kRecordSize)}}), &record);
      if (result == ze::kResultEof) return records;
      EXPECT_EQ(result, 0);
      if (result != 0 || record.size() != kRecordSize) return records;
      records[CodeOf(record.data())] = record;
    }
  }
  ze::TzeResult Begin(uint32_t db, uint32_t& txn) {
    ze::TzeResult result = 0;
    txn = U32Call(0x400, Image(5, {{0, Le32(db)}}), &result);
    return result;
  }
  ze::TzeResult End(uint32_t txn, bool commit) {
    return Call(0x401, Image(5, {{0, Le32(txn)}, {4, commit ? "\x01" : "\x00"}}));
  }

 private:
  std::unique_ptr<ze::TzeClientCommsEngine> engine_;
};

// The memo a record holds (nothing for a null field).
inline std::optional<uint32_t> MemoOf(const Bytes& record) {
  if (record[zesrv::storage::testing::kBitmapOffset] & 0x10) return std::nullopt;
  return ze::LoadU32(record.data() + zesrv::storage::testing::kNoteOffset);
}

inline std::string NameOf(const Bytes& record) {
  const size_t at = zesrv::storage::testing::kNameOffset;
  return std::string(record.begin() + at + 1, record.begin() + at + 1 + record[at]);
}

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
  std::unique_ptr<DataClient> Connect() { return std::make_unique<DataClient>(testServer_.Text()); }
  std::filesystem::path TableFile(const std::string& table) {
    return drive_.path() / "DADOS" / (table + ".ZED");
  }
  uint64_t FileSize(const std::string& table) {
    return std::filesystem::file_size(TableFile(table));
  }
  std::filesystem::path DataDirectory() const { return testServer_.ConfigDir() / "data"; }

  // A restore done while the server runs: the table's file overwritten in place (the same file,
  // truncated and written again) with the bytes of `older`, an older copy of the same size, once
  // the file system's clock has moved past the server's last write to it.
  void RestoreInPlace(const std::string& table, const Bytes& older) {
    ASSERT_EQ(older.size(), FileSize(table));
    ASSERT_TRUE(zesrv::storage::testing::WaitForFileClockPast(TableFile(table)));
    zesrv::storage::testing::WriteFile(TableFile(table), older);
  }
  // Kills the server as a crash would, starts it again on `address`, and reads each of `tables`
  // back as the new server serves it.
  std::vector<std::map<std::string, Bytes>> ReadAfterACrash(
      std::unique_ptr<ServerProcess>& server, const std::string& address,
      const std::vector<std::string>& tables) {
    server->KillNow();
    server.reset();
    server = StartServer(address);
    return ReadTables(tables);
  }
  // Each of `tables` as the running server serves it to a new connection.
  std::vector<std::map<std::string, Bytes>> ReadTables(const std::vector<std::string>& tables) {
    auto reader = Connect();
    const uint32_t db = reader->OpenDatabase();
    std::vector<std::map<std::string, Bytes>> found;
    for (const std::string& table : tables) {
      uint32_t cursor = 0;
      EXPECT_EQ(reader->OpenCursor(db, table, cursor), 0) << table;
      found.push_back(reader->All(cursor));
    }
    return found;
  }
  // What follows a write to ACCOUNTS refused because its file changed under the server (the
  // file at its path holding the one record OLD): a new connection is served that file and writes
  // LATER to it, and after a crash (the server started again on `address`) the table holds both.
  void ExpectTheFileAtThePathServed(std::unique_ptr<ServerProcess>& server, DataClient& writer,
                                    const std::string& address) {
    auto later = Connect();
    uint32_t fresh = 0;
    ASSERT_EQ(later->OpenCursor(later->OpenDatabase(), "ACCOUNTS", fresh), 0);
    const std::map<std::string, Bytes> served = later->All(fresh);
    EXPECT_EQ(served.size(), 1u);
    EXPECT_TRUE(served.count("OLD"));
    ASSERT_EQ(later->Insert(fresh, AccountRecord("LATER")), 0);

    writer.killing = later->killing = true;
    const auto found = ReadAfterACrash(server, address, {"ACCOUNTS"})[0];
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.count("OLD") && found.count("LATER"));
  }
  // SMALL and LARGE (100 records) made and open, and a transaction begun that inserted S into
  // SMALL and then T into LARGE; then the server's file size limit set so that no file may grow
  // past LARGE as it stands: SMALL's commit mark and the journal's record still fit, LARGE's mark
  // does not.
  struct TwoTables {
    uint32_t db = 0, small = 0, large = 0, txn = 0;
  };
  void BeginACommitLargeCannotTake(ServerProcess& server, DataClient& client, TwoTables& on) {
    on.db = client.OpenDatabase();
    client.CreateTable(on.db, "SMALL");
    client.CreateTable(on.db, "LARGE");
    ASSERT_EQ(client.OpenCursor(on.db, "SMALL", on.small), 0);
    ASSERT_EQ(client.OpenCursor(on.db, "LARGE", on.large), 0);
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(client.Insert(on.large, AccountRecord("L" + std::to_string(i), "BEFORE")), 0);
    ASSERT_EQ(client.Begin(on.db, on.txn), 0);
    ASSERT_EQ(client.Insert(on.small, AccountRecord("S", "TXN")), 0);  // SMALL's mark goes first
    ASSERT_EQ(client.Insert(on.large, AccountRecord("T", "TXN")), 0);
    ASSERT_LT(FileSize("SMALL") + 1000, FileSize("LARGE"));
    const rlimit limit{static_cast<rlim_t>(FileSize("LARGE")), RLIM_INFINITY};
    ASSERT_EQ(prlimit(server.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  }
  // A table file of one record `code` written outside any transaction: the size of a table that
  // holds one insert, in a transaction or not.
  Bytes OlderCopy(const std::string& code) {
    testing_support::TempDir dir;
    const std::string file = (dir / "OLDER.ZED").string();
    zesrv::storage::Table::CreateFile(file, zesrv::storage::testing::AccountsDictionary());
    zesrv::storage::Table::Load(file, nullptr)->Insert(AccountRecord(code, "OLDER").data(), 0,
                                                       nullptr);
    return zesrv::storage::testing::ReadFile(file);
  }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2EDATA", kUser, kPassword};
  testing_support::TempDir drive_;
};

}  // namespace server_data_e2e
