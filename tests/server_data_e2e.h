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
#include "tests/data_client.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace server_data_e2e {

using e2e::DataClient;
using e2e::ServerProcess;
using zesrv::data::testing::Image;
using zesrv::data::testing::Le32;
using zesrv::storage::testing::AccountRecord;
using zesrv::storage::testing::CodeOf;
using Bytes = std::vector<uint8_t>;

inline constexpr char kUser[] = "MARIA";
inline constexpr char kPassword[] = "s3nha";
inline constexpr uint32_t kRecordSize = DataClient::kRecordSize;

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
  std::unique_ptr<DataClient> Connect() {
    auto client = std::make_unique<DataClient>(testServer_.Text(), kUser, kPassword);
    EXPECT_EQ(client->Connected(), 0);
    return client;
  }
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
  // The drive mapped `levels` directories of 120 letters deep, with DADOS below them: long table
  // paths make each commit record of the journal large. Returns the drive's directory.
  std::filesystem::path DeepDrive(int levels) {
    std::filesystem::path deep = drive_.path();
    for (int i = 0; i < levels; ++i) deep /= std::string(120, static_cast<char>('A' + i));
    std::filesystem::create_directories(deep / "DADOS");
    testServer_.WritePlatform("[Drives]\nC=" + deep.string() + "\n");
    return deep;
  }
  // Tables FIRST and SECOND made in a database opened for them, a cursor on each; returns the
  // database.
  uint32_t FirstAndSecond(DataClient& client, uint32_t (&cursors)[2]) {
    const uint32_t db = client.OpenDatabase();
    client.CreateTable(db, "FIRST");
    client.CreateTable(db, "SECOND");
    EXPECT_EQ(client.OpenCursor(db, "FIRST", cursors[0]), 0);
    EXPECT_EQ(client.OpenCursor(db, "SECOND", cursors[1]), 0);
    return db;
  }
  // A transaction that inserts `code` through both cursors and commits; the first result that is
  // not 0, else the commit's. Its id goes to `txn`.
  static ze::TzeResult CommitToBoth(DataClient& client, uint32_t db, const uint32_t (&cursors)[2],
                                    const std::string& code, uint32_t& txn) {
    if (const ze::TzeResult begun = client.Begin(db, txn)) return begun;
    for (const uint32_t cursor : cursors) {
      if (const ze::TzeResult inserted = client.Insert(cursor, AccountRecord(code))) return inserted;
    }
    return client.End(txn, true);
  }
  // A table file of one record `code` written outside any transaction: the size of a table that
  // holds one insert, in a transaction or not.
  Bytes OlderCopy(const std::string& code) {
    testing_support::TempDir dir;
    const std::string file = (dir / "OLDER.ZED").string();
    zesrv::storage::Table::CreateFile(file, zesrv::storage::testing::AccountsDictionary());
    zesrv::storage::Table::Load(file, nullptr)
        ->Insert(AccountRecord(code, "OLDER").data(), 0, nullptr);
    return zesrv::storage::testing::ReadFile(file);
  }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{"E2EDATA", kUser, kPassword};
  testing_support::TempDir drive_;
};

}  // namespace server_data_e2e
