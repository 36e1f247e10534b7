// The stand-in server as a process, its table files moved under it and its commit marks kept from
// their tables: a write to a table no longer at its path is refused; a commit mark owed to a table
// reaches it before a rename or a clean stop can lose it; and the commit journal stays small over
// a long run and holds nothing finished after a clean stop.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/storage/commit_journal.h"
#include "server/storage/storage_error.h"
#include "tests/server_data_e2e.h"

namespace {

using server_data_e2e::AccountRecord;
using server_data_e2e::Bytes;
using server_data_e2e::DataClient;
using server_data_e2e::Image;
using server_data_e2e::Le32;
using server_data_e2e::ServerDataE2E;
using zesrv::storage::testing::CopyKeepingTimes;
using zesrv::storage::testing::ReadFile;

namespace fs = std::filesystem;

ze::TzeResult Rename(DataClient& client, uint32_t db, const std::string& from,
                     const std::string& to) {
  return client.Call(
      0x516, Image(68, {{0, Le32(db)},
                        {4, std::string(1, static_cast<char>(from.size())) + from},
                        {36, std::string(1, static_cast<char>(to.size())) + to}}));
}

ze::TzeResult CloseCursor(DataClient& client, uint32_t cursor) {
  return client.Call(0x702, Image(4, {{0, Le32(cursor)}}));
}

// A table's file moved away while the server has it open, with a copy of it (a backup, as it was
// before the move) at its path or nothing: the write of a cursor opened before is refused with
// 0x280E and goes to neither file, the log names the file, a new connection is served the file at
// the path and writes to it, and after a crash the table holds the copy's records and that write.
TEST_F(ServerDataE2E, AWriteToATableNoLongerAtItsPathIsRefusedAndTheFileAtThePathServed) {
  struct Case {
    const char* move;
    std::function<fs::path(const fs::path& dados)> away;  // returns where the file went
    bool inTransaction;  // the refused write is the commit of a transaction, not an insert
  };
  const auto swapDirectory = [](const fs::path& dados) {
    fs::rename(dados, dados.string() + ".OLD");
    fs::create_directory(dados);
    for (const auto& entry : fs::directory_iterator(dados.string() + ".OLD"))
      EXPECT_TRUE(CopyKeepingTimes(entry.path(), dados / entry.path().filename()));
    return fs::path(dados.string() + ".OLD/ACCOUNTS.ZED");
  };
  const Case cases[] = {
      {"the database directory swapped for a copy", swapDirectory, false},
      {"the database directory swapped for a copy, under a transaction", swapDirectory, true},
      {"the table's file renamed away, a copy put at its path",
       [](const fs::path& dados) {
         fs::rename(dados / "ACCOUNTS.ZED", dados / "ACCOUNTS.BAK");
         EXPECT_TRUE(CopyKeepingTimes(dados / "ACCOUNTS.BAK", dados / "ACCOUNTS.ZED"));
         return dados / "ACCOUNTS.BAK";
       },
       false},
  };
  int address = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    const fs::path dados = drive_.path() / "DADOS";
    fs::remove_all(dados);
    fs::remove_all(dados.string() + ".OLD");
    fs::create_directory(dados);
    auto server = StartServer("127.77.33." + std::to_string(address++));
    auto writer = Connect();
    const uint32_t db = writer->OpenDatabase();
    writer->CreateTable(db, "ACCOUNTS");
    uint32_t cursor = 0;
    ASSERT_EQ(writer->OpenCursor(db, "ACCOUNTS", cursor), 0);
    ASSERT_EQ(writer->Insert(cursor, AccountRecord("OLD")), 0);
    uint32_t txn = 0;
    if (c.inTransaction) {
      ASSERT_EQ(writer->Begin(db, txn), 0);
      ASSERT_EQ(writer->Insert(cursor, AccountRecord("LOST")), 0);
    }
    const Bytes before = ReadFile(TableFile("ACCOUNTS"));

    const fs::path moved = c.away(dados);
    const ze::TzeResult refused = c.inTransaction ? writer->End(txn, true)
                                                  : writer->Insert(cursor, AccountRecord("LOST"));
    EXPECT_EQ(refused, zesrv::storage::codes::kChangedOutside);
    EXPECT_TRUE(server->WaitForLog(TableFile("ACCOUNTS").string() + " was changed outside"));
    EXPECT_EQ(ReadFile(moved), before);
    EXPECT_EQ(ReadFile(TableFile("ACCOUNTS")), before);
    ExpectTheFileAtThePathServed(server, *writer, "127.77.33." + std::to_string(address++));
    EXPECT_EQ(ReadFile(moved), before);
  }
}

// A commit over two tables whose mark in the second cannot be written (the file size limit; the
// server ignores the signal, as a process that must go on serving does): the journal holds the
// commit, so it is answered 0 and the mark is owed. A rename of the table waits for the mark (and
// is refused while it cannot be written); a clean stop writes it, also after the table's access
// time was touched (its metadata alone changed). Either way the table keeps the commit: read
// after a crash, or after a clean stop with the journal deleted.
TEST_F(ServerDataE2E, AnOwedCommitMarkFollowsItsTableThroughARenameAndACleanStop) {
  struct Case {
    const char* then;
    bool rename;
    bool touched = false;
  };
  const Case cases[] = {{"the table renamed", true},
                        {"a clean stop, the journal deleted", false},
                        {"touch -a of the table, a clean stop, the journal deleted", false, true}};
  int address = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    const fs::path dados = drive_.path() / "DADOS";
    fs::remove_all(dados);
    fs::create_directory(dados);
    auto server = StartServer("127.77.34." + std::to_string(address++));
    auto client = Connect();
    TwoTables on;
    BeginACommitLargeCannotTake(*server, *client, on);
    if (HasFatalFailure()) return;
    const uint32_t db = on.db, txn = on.txn;
    EXPECT_EQ(client->End(txn, true), 0);
    EXPECT_TRUE(server->WaitForLog("the commit mark of transaction " + std::to_string(txn) +
                                   " is owed to " + TableFile("LARGE").string()));
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};

    std::string table = "LARGE";
    if (c.rename) {
      ASSERT_EQ(CloseCursor(*client, on.small), 0);
      ASSERT_EQ(CloseCursor(*client, on.large), 0);
      EXPECT_EQ(Rename(*client, db, "LARGE", "MOVED"), zesrv::storage::codes::kWriteFailure);
      EXPECT_TRUE(fs::exists(TableFile("LARGE")));
      ASSERT_EQ(prlimit(server->Pid(), RLIMIT_FSIZE, &none, nullptr), 0);
      ASSERT_EQ(Rename(*client, db, "LARGE", "MOVED"), 0);
      table = "MOVED";
      client->killing = true;
      server->KillNow();
    } else {
      ASSERT_EQ(prlimit(server->Pid(), RLIMIT_FSIZE, &none, nullptr), 0);
      if (c.touched) {
        ASSERT_TRUE(zesrv::storage::testing::WaitForFileClockPast(TableFile("LARGE")));
        const timespec accessed[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
        ASSERT_EQ(utimensat(AT_FDCWD, TableFile("LARGE").c_str(), accessed, 0), 0);
      }
      client.reset();
      server.reset();  // SIGTERM: a clean stop
      // The mark written, the journal holds nothing finished.
      const fs::path journal = DataDirectory() / zesrv::storage::kCommitJournalName;
      EXPECT_EQ(fs::file_size(journal), zesrv::storage::kJournalHeaderSize + 17);
      fs::remove(journal);
    }
    server.reset();
    server = StartServer("127.77.34." + std::to_string(address++));
    const auto found = ReadTables({"SMALL", table});
    EXPECT_TRUE(found[0].count("S"));
    EXPECT_TRUE(found[1].count("T"));
    EXPECT_EQ(found[1].size(), 101u);
  }
}

// Two-table commits, more than enough for the journal's finished records to pass their bound
// several times over (the tables' paths made long, so that each commit record is large): the
// journal never holds much more than that bound, and after a clean stop it holds its header and
// its ids alone; the next run's ids go on past the last.
TEST_F(ServerDataE2E, TheJournalStaysSmallOverALongRunAndHoldsNothingFinishedAfterACleanStop) {
  const fs::path deep = DeepDrive(5);
  const fs::path journal = DataDirectory() / zesrv::storage::kCommitJournalName;

  auto server = StartServer("127.77.35.1");
  auto client = Connect();
  uint32_t cursors[2] = {};
  const uint32_t db = FirstAndSecond(*client, cursors);
  if (HasFailure()) return;
  const uint64_t path = (deep / "DADOS" / "SECOND.ZED").string().size();
  const uint64_t oneCommit = 13 + 2 + 2 * (2 + path) + 13;  // its record, and the one that ends it
  uint64_t written = 0;
  uint64_t largest = 0;
  uint32_t txn = 0;
  for (int i = 0; written < 3 * zesrv::storage::kJournalFinishedBytes; ++i) {
    ASSERT_EQ(CommitToBoth(*client, db, cursors, "C" + std::to_string(i), txn), 0);
    written += oneCommit;
    largest = std::max<uint64_t>(largest, fs::file_size(journal));
  }
  EXPECT_LE(largest, zesrv::storage::kJournalHeaderSize + 17 + zesrv::storage::kJournalFinishedBytes +
                         oneCommit);

  client.reset();
  server.reset();  // SIGTERM: a clean stop
  EXPECT_EQ(fs::file_size(journal), zesrv::storage::kJournalHeaderSize + 17);
  server = StartServer("127.77.35.2");
  client = Connect();
  uint32_t next = 0;
  ASSERT_EQ(client->Begin(client->OpenDatabase(), next), 0);
  EXPECT_GT(next, txn);
}

}  // namespace
