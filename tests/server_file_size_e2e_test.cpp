// The stand-in server under a file size limit (ulimit -f): a write past it is a failed write, as
// on a full disk. The client gets the write's error, nothing of the failed change counts, and the
// server goes on serving.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/test_support.h"
#include "server/storage/storage_testing.h"
#include "tests/data_client.h"
#include "tests/server_process.h"
#include "tests/test_server.h"

namespace {

namespace fs = std::filesystem;
using e2e::DataClient;
using zesrv::storage::testing::AccountRecord;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";
constexpr uint16_t kWriteFailure = 0x2402;
constexpr uint16_t kCommitFailure = 0x3CA1;
// An insert in the table file: 13 bytes of framing, the sequence number and the record.
constexpr uint64_t kInsertSize = 13 + 4 + DataClient::kRecordSize;
// A commit mark: the framing alone.
constexpr uint64_t kMarkSize = 13;

TEST(ServerFileSizeE2E, AWritePastTheLimitIsAnErrorAndTheServerServesOn) {
  signal(SIGPIPE, SIG_IGN);
  testing_support::ScopedConfigDir clientConfig;
  testing_support::TempDir drive;
  fs::create_directories(drive.path() / "DADOS");
  e2e::TestServer testServer("E2ELIMIT", kUser, kPassword);
  testServer.WritePlatform("[Drives]\nC=" + drive.str() + "\n");
  testServer.SetAddress("127.77.41.1");
  const std::string server = testServer.Text();
  const fs::path table = drive.path() / "DADOS" / "ACCOUNTS.ZED";

  // The empty table's size, from a server without a limit.
  {
    auto unlimited = testServer.Start();
    DataClient client(server, kUser, kPassword);
    ASSERT_EQ(client.CreateTable(client.OpenDatabase(), "ACCOUNTS"), 0);
  }
  const uint64_t empty = fs::file_size(table);

  // Room for two inserts and not quite a commit mark.
  e2e::ChildLimits limits;
  limits.fileSizeBytes = empty + 2 * kInsertSize + kMarkSize - 1;
  testServer.WriteSettings();
  auto limited = std::make_unique<e2e::ServerProcess>(
      ZESRV_PROGRAM, std::vector<std::string>{"--config", testServer.ConfigDir().string()},
      limits);
  {
    DataClient client(server, kUser, kPassword);
    ASSERT_EQ(client.Connected(), 0);
    const uint32_t db = client.OpenDatabase();
    uint32_t cursor = 0;
    ASSERT_EQ(client.OpenCursor(db, "ACCOUNTS", cursor), 0);
    EXPECT_EQ(client.Insert(cursor, AccountRecord("KEPT")), 0);
    uint32_t txn = 0;
    ASSERT_EQ(client.Begin(db, txn), 0);
    EXPECT_EQ(client.Insert(cursor, AccountRecord("TXN")), 0);
    EXPECT_EQ(client.End(txn, true), kCommitFailure);
    EXPECT_EQ(client.Insert(cursor, AccountRecord("MORE")), kWriteFailure);
    EXPECT_TRUE(limited->Alive());
    // The same connection and a new one are served, and see what counts.
    EXPECT_EQ(client.All(cursor).size(), 1u);
    DataClient other(server, kUser, kPassword);
    ASSERT_EQ(other.Connected(), 0);
    uint32_t otherCursor = 0;
    ASSERT_EQ(other.OpenCursor(other.OpenDatabase(), "ACCOUNTS", otherCursor), 0);
    const auto seen = other.All(otherCursor);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen.count("KEPT"));
  }
  EXPECT_LE(fs::file_size(table), *limits.fileSizeBytes);
  EXPECT_TRUE(limited->Alive());
  limited.reset();

  // Started again without the limit: the table holds what was acknowledged, and takes more.
  auto again = testServer.Start();
  DataClient client(server, kUser, kPassword);
  uint32_t cursor = 0;
  ASSERT_EQ(client.OpenCursor(client.OpenDatabase(), "ACCOUNTS", cursor), 0);
  EXPECT_EQ(client.Insert(cursor, AccountRecord("LATER")), 0);
  const auto found = client.All(cursor);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(found.count("KEPT"));
  EXPECT_TRUE(found.count("LATER"));
}

}  // namespace
