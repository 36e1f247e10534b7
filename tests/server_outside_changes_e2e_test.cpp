// The stand-in server as a process while its files are touched from outside it: what changes only
// their metadata (a mode, a link, an access time) is nothing to it, and what changes their
// contents is still refused, even with the times put back. A commit journal really changed outside,
// or a lock file deleted, stops the server, which writes nothing after its last line; a journal
// that cannot be rewritten is said once and tried again by size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "server/storage/commit_journal.h"
#include "server/storage/storage_error.h"
#include "tests/server_data_e2e.h"

namespace {

using server_data_e2e::AccountRecord;
using server_data_e2e::Bytes;
using server_data_e2e::DataClient;
using server_data_e2e::ServerDataE2E;
using server_data_e2e::ServerProcess;
using zesrv::storage::testing::ReadFile;
using zesrv::storage::testing::WaitForFileClockPast;
using zesrv::storage::testing::WriteFile;

namespace fs = std::filesystem;

constexpr uint16_t kChangedOutside = zesrv::storage::codes::kChangedOutside;

timespec ChangeTime(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_ctim;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What an operator's tool does to a file without changing a byte of it: each moves its change
// time. `scratch` is a directory of the test's own, for links and snapshots.
struct MetadataChange {
  const char* command;
  std::function<void(const fs::path& file, const fs::path& scratch)> act;
};

const MetadataChange kMetadataChanges[] = {
    {"chmod to the mode it has",
     [](const fs::path& file, const fs::path&) {
       struct stat st {};
       ASSERT_EQ(::stat(file.c_str(), &st), 0);
       ASSERT_EQ(::chmod(file.c_str(), st.st_mode & 07777), 0);
     }},
    {"touch -a",
     [](const fs::path& file, const fs::path&) {
       const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
       ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
     }},
    {"ln to elsewhere",
     [](const fs::path& file, const fs::path& scratch) {
       ASSERT_EQ(::link(file.c_str(), (scratch / "LINKED").c_str()), 0);
     }},
    {"cp -al of its directory (a hard-link snapshot)",
     [](const fs::path& file, const fs::path& scratch) {
       const fs::path snapshot = scratch / "SNAPSHOT";
       fs::create_directory(snapshot);
       for (const auto& entry : fs::directory_iterator(file.parent_path())) {
         if (entry.is_regular_file()) {
           ASSERT_EQ(::link(entry.path().c_str(), (snapshot / entry.path().filename()).c_str()), 0);
         }
       }
     }},
    {"tar --atime-preserve=replace (read whole, its access time put back)",
     [](const fs::path& file, const fs::path&) {
       struct stat st {};
       ASSERT_EQ(::stat(file.c_str(), &st), 0);
       ReadFile(file);
       const timespec times[2] = {st.st_atim, {0, UTIME_OMIT}};
       ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
     }},
};

class OutsideChangesE2E : public ServerDataE2E {
 protected:
  // Does the change to `file` once the file system's clock has passed its change time, and makes
  // sure the change time moved.
  void ChangeMetadata(const MetadataChange& change, const fs::path& file) {
    ASSERT_TRUE(WaitForFileClockPast(file));
    const timespec before = ChangeTime(file);
    const fs::path scratch = scratch_.path() / std::to_string(++changes_);
    fs::create_directories(scratch);
    change.act(file, scratch);
    ASSERT_FALSE(SameTime(ChangeTime(file), before)) << "the change time did not move";
  }
  // The server's log lines from `from` (a size of its log) on.
  static std::vector<std::string> LinesFrom(ServerProcess& server, size_t from) {
    std::istringstream log(server.Log().substr(from));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
  // Two tables, ACCOUNTS and LEDGER, each with BEFORE and a cursor on it, and a transaction begun
  // that inserted T into both.
  struct TwoTables {
    uint32_t db = 0, accounts = 0, ledger = 0, txn = 0;
  };
  void BeginOnTwoTables(DataClient& client, TwoTables& on) {
    on.db = client.OpenDatabase();
    client.CreateTable(on.db, "ACCOUNTS");
    client.CreateTable(on.db, "LEDGER");
    ASSERT_EQ(client.OpenCursor(on.db, "ACCOUNTS", on.accounts), 0);
    ASSERT_EQ(client.OpenCursor(on.db, "LEDGER", on.ledger), 0);
    ASSERT_EQ(client.Insert(on.accounts, AccountRecord("BEFORE")), 0);
    ASSERT_EQ(client.Insert(on.ledger, AccountRecord("BEFORE")), 0);
    ASSERT_EQ(client.Begin(on.db, on.txn), 0);
    ASSERT_EQ(client.Insert(on.accounts, AccountRecord("T", "TXN")), 0);
    ASSERT_EQ(client.Insert(on.ledger, AccountRecord("T", "TXN")), 0);
  }
  // A server on `address` with a fresh database and data directory, and a client of it that has
  // begun a transaction on two tables (BeginOnTwoTables).
  struct Serving {
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<DataClient> client;
    TwoTables on;
  };
  void StartOnTwoTables(const std::string& address, Serving& serving) {
    fs::remove_all(drive_.path() / "DADOS");
    fs::create_directories(drive_.path() / "DADOS");
    fs::remove_all(DataDirectory());
    serving.server = StartServer(address);
    serving.client = Connect();
    BeginOnTwoTables(*serving.client, serving.on);
  }
  std::string Journal() const {
    return (DataDirectory() / zesrv::storage::kCommitJournalName).lexically_normal().string();
  }

  testing_support::TempDir scratch_;
  int changes_ = 0;
};

// A change of a table's metadata while a client has cursors and a transaction open on it: the
// open cursors read and write on, the transaction commits over both tables, a new connection is
// served the same table, and after a crash the tables hold every acknowledged change.
TEST_F(OutsideChangesE2E, AChangeOfATablesMetadataAloneIsNothing) {
  int address = 1;
  for (const MetadataChange& change : kMetadataChanges) {
    SCOPED_TRACE(change.command);
    Serving serving;
    StartOnTwoTables("127.77.91." + std::to_string(address++), serving);
    if (HasFatalFailure()) return;
    auto& [server, client, on] = serving;
    ChangeMetadata(change, TableFile("ACCOUNTS"));
    if (HasFatalFailure()) return;

    // A new connection opens the table: the same one, not read afresh.
    auto other = Connect();
    uint32_t seen = 0;
    ASSERT_EQ(other->OpenCursor(other->OpenDatabase(), "ACCOUNTS", seen), 0);
    EXPECT_TRUE(other->All(seen).count("BEFORE"));
    EXPECT_EQ(client->All(on.accounts).size(), 2u);
    EXPECT_EQ(client->Insert(on.accounts, AccountRecord("U", "TXN")), 0);
    EXPECT_EQ(client->End(on.txn, true), 0);
    EXPECT_EQ(client->Insert(on.accounts, AccountRecord("AFTER")), 0);
    EXPECT_EQ(server->Log().find("changed outside"), std::string::npos) << server->Log();

    client->killing = other->killing = true;
    const auto found =
        ReadAfterACrash(server, "127.77.91." + std::to_string(address++), {"ACCOUNTS", "LEDGER"});
    EXPECT_EQ(found[0].size(), 4u);
    for (const char* code : {"BEFORE", "T", "U", "AFTER"}) EXPECT_TRUE(found[0].count(code)) << code;
    EXPECT_EQ(found[1].size(), 2u);
    EXPECT_TRUE(found[1].count("T"));
  }
}

// Another table's bytes of the same size written into the file in place, its access and
// modification times then put back (touch -r): only the change time tells, and the contents
// decide. The open cursor's write and the commit are refused, nothing is written to the file, and
// the next connection is served what is at the path.
TEST_F(OutsideChangesE2E, AnInPlaceRestoreWithItsTimesPutBackIsStillRefused) {
  auto server = StartServer("127.77.91.20");
  auto client = Connect();
  const uint32_t db = client->OpenDatabase();
  client->CreateTable(db, "ACCOUNTS");
  client->CreateTable(db, "LEDGER");
  uint32_t accounts = 0, ledger = 0, txn = 0;
  ASSERT_EQ(client->OpenCursor(db, "ACCOUNTS", accounts), 0);
  ASSERT_EQ(client->OpenCursor(db, "LEDGER", ledger), 0);
  ASSERT_EQ(client->Begin(db, txn), 0);
  ASSERT_EQ(client->Insert(ledger, AccountRecord("T", "TXN")), 0);
  ASSERT_EQ(client->Insert(accounts, AccountRecord("T", "TXN")), 0);

  const Bytes older = OlderCopy("OLD");
  struct stat was {};
  ASSERT_EQ(::stat(TableFile("ACCOUNTS").c_str(), &was), 0);
  RestoreInPlace("ACCOUNTS", older);
  const timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, TableFile("ACCOUNTS").c_str(), times, 0), 0);
  struct stat now {};
  ASSERT_EQ(::stat(TableFile("ACCOUNTS").c_str(), &now), 0);
  ASSERT_EQ(now.st_size, was.st_size);
  ASSERT_TRUE(SameTime(now.st_mtim, was.st_mtim));

  EXPECT_EQ(client->Insert(accounts, AccountRecord("LOST")), kChangedOutside);
  EXPECT_EQ(client->End(txn, true), kChangedOutside);
  EXPECT_TRUE(server->WaitForLog(TableFile("ACCOUNTS").string() + " was changed outside"));
  EXPECT_EQ(ReadFile(TableFile("ACCOUNTS")), older);
  ExpectTheFileAtThePathServed(server, *client, "127.77.91.21");
}

// The commit journal's metadata changed (the data directory snapshot with cp -al, the journal
// linked, its mode set, its access time touched): commits over two tables go on being answered 0,
// and a clean stop still rewrites the journal to nothing finished.
TEST_F(OutsideChangesE2E, AChangeOfTheJournalsMetadataAloneIsNothing) {
  int address = 30;
  for (const MetadataChange& change : kMetadataChanges) {
    SCOPED_TRACE(change.command);
    Serving serving;
    StartOnTwoTables("127.77.91." + std::to_string(address++), serving);
    if (HasFatalFailure()) return;
    auto& [server, client, on] = serving;
    ASSERT_EQ(client->End(on.txn, true), 0);
    ChangeMetadata(change, Journal());
    if (HasFatalFailure()) return;

    const uint32_t cursors[2] = {on.accounts, on.ledger};
    for (int i = 0; i < 5; ++i) {
      uint32_t txn = 0;
      EXPECT_EQ(CommitToBoth(*client, on.db, cursors, "C" + std::to_string(i), txn), 0) << i;
    }
    client.reset();
    server.reset();  // SIGTERM: a clean stop
    EXPECT_EQ(fs::file_size(Journal()), zesrv::storage::kJournalHeaderSize + 17);
  }
}

// The commit journal really changed outside the server (another writer's record appended to it,
// or its bytes changed in place and its times put back): the data directory is no longer the
// server's own. The commit that finds it is not acknowledged, the server says so in one line and
// ends with status 1, and neither table nor the journal gets a byte more.
TEST_F(OutsideChangesE2E, AJournalChangedOutsideStopsTheServerWithOneLine) {
  struct Case {
    const char* change;
    std::function<void(const fs::path& journal)> act;
  };
  const Case cases[] = {
      {"a record appended by another writer",
       [](const fs::path& journal) {
         Bytes bytes = ReadFile(journal);
         const Bytes done = zesrv::storage::EncodeJournalRecord(
             zesrv::storage::JournalKind::kDone, 4242, {});
         bytes.insert(bytes.end(), done.begin(), done.end());
         WriteFile(journal, bytes);
       }},
      {"a byte changed in place, its times put back",
       [](const fs::path& journal) {
         struct stat was {};
         ASSERT_EQ(::stat(journal.c_str(), &was), 0);
         Bytes bytes = ReadFile(journal);
         bytes.back() ^= 0x01;
         ASSERT_TRUE(WaitForFileClockPast(journal));
         WriteFile(journal, bytes);
         const timespec times[2] = {was.st_atim, was.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, journal.c_str(), times, 0), 0);
       }},
  };
  int address = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Serving serving;
    StartOnTwoTables("127.77.91." + std::to_string(address++), serving);
    if (HasFatalFailure()) return;
    auto& [server, client, on] = serving;
    ASSERT_EQ(client->End(on.txn, true), 0);
    uint32_t txn = 0;
    ASSERT_EQ(client->Begin(on.db, txn), 0);
    ASSERT_EQ(client->Insert(on.accounts, AccountRecord("LOST")), 0);
    ASSERT_EQ(client->Insert(on.ledger, AccountRecord("LOST")), 0);
    const Bytes accounts = ReadFile(TableFile("ACCOUNTS"));
    const Bytes ledger = ReadFile(TableFile("LEDGER"));
    const size_t logged = server->Log().size();
    c.act(Journal());
    if (HasFatalFailure()) return;
    const Bytes journal = ReadFile(Journal());

    client->killing = true;
    EXPECT_NE(client->End(txn, true), 0);
    ASSERT_TRUE(server->WaitForExit(30000));
    EXPECT_EQ(server->ExitCode(), 1);
    ASSERT_TRUE(server->WaitForLog("stopping at once"));
    const std::vector<std::string> lines = LinesFrom(*server, logged);
    ASSERT_EQ(lines.size(), 1u) << server->Log();
    const std::string directory = DataDirectory().lexically_normal().string();
    EXPECT_NE(lines[0].find("stopping at once: the data directory " + directory +
                            " is no longer this server's: its commit journal " + Journal() +
                            " was changed outside the server"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(ReadFile(TableFile("ACCOUNTS")), accounts);
    EXPECT_EQ(ReadFile(TableFile("LEDGER")), ledger);
    EXPECT_EQ(ReadFile(Journal()), journal);
  }
}

// The lock file deleted while a client holds a transaction open over two tables: after its stop
// line the server writes nothing, not even the roll-back marks that ending the connection would
// append. The transaction, never ended, is dropped when the tables are next read.
TEST_F(OutsideChangesE2E, AfterItsStopLineTheServerWritesNothing) {
  testServer_.SetAddress("127.77.91.50");
  auto server = testServer_.Start({"--lock-check", "20"});
  auto client = Connect();
  TwoTables on;
  BeginOnTwoTables(*client, on);
  if (HasFatalFailure()) return;
  const Bytes accounts = ReadFile(TableFile("ACCOUNTS"));
  const Bytes ledger = ReadFile(TableFile("LEDGER"));
  const Bytes journal = ReadFile(Journal());

  fs::remove(DataDirectory() / "zesrv.lock");
  ASSERT_TRUE(server->WaitForExit(30000));
  EXPECT_EQ(server->ExitCode(), 1);
  ASSERT_TRUE(server->WaitForLog("stopping at once"));
  EXPECT_EQ(ReadFile(TableFile("ACCOUNTS")), accounts);
  EXPECT_EQ(ReadFile(TableFile("LEDGER")), ledger);
  EXPECT_EQ(ReadFile(Journal()), journal);

  client->killing = true;
  server = StartServer("127.77.91.51");
  const auto found = ReadTables({"ACCOUNTS", "LEDGER"});
  for (const auto& table : found) {
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.count("BEFORE"));
  }
}

// A journal rewrite that cannot be made (an entry named commits.zej.new that is a directory
// stands where the new file would go): the log says so once, for what it is, while the commits go
// on being answered 0 and the journal grows past its bound several times over. Once the way is
// clear the rewrite is tried again when the journal has grown by its bound once more, not at the
// next commit, and the log says it is rewritten again.
TEST_F(OutsideChangesE2E, AJournalRewriteThatFailsIsSaidOnceAndTriedAgainBySize) {
  // Long table paths make each commit record large, and the bound is passed in fewer commits.
  DeepDrive(10);
  const uint64_t bound = zesrv::storage::kJournalFinishedBytes;
  const uint64_t kept = zesrv::storage::kJournalHeaderSize + 17;  // the header and the ids

  auto server = StartServer("127.77.91.60");
  auto client = Connect();
  uint32_t cursors[2] = {};
  const uint32_t db = FirstAndSecond(*client, cursors);
  if (HasFailure()) return;
  const fs::path obstacle = DataDirectory() / "commits.zej.new";
  fs::create_directory(obstacle);
  int n = 0;
  const auto commit = [&] {
    uint32_t txn = 0;
    ASSERT_EQ(CommitToBoth(*client, db, cursors, "C" + std::to_string(n), txn), 0) << n;
    ++n;
  };

  // Past the bound: the rewrite fails, and is said.
  while (fs::file_size(Journal()) <= kept + bound) {
    commit();
    if (HasFatalFailure()) return;
  }
  const std::string failed = "the commit journal cannot be rewritten: cannot create " +
                             obstacle.lexically_normal().string();
  ASSERT_TRUE(server->WaitForLog(failed));
  const uint64_t firstFailure = fs::file_size(Journal());
  // Grown by the bound twice and a half more: tried twice again, and failing, unsaid.
  while (fs::file_size(Journal()) < firstFailure + 5 * bound / 2) {
    commit();
    if (HasFatalFailure()) return;
  }
  fs::remove(obstacle);
  uint64_t size = fs::file_size(Journal());
  commit();
  if (HasFatalFailure()) return;
  EXPECT_GT(fs::file_size(Journal()), size) << "rewritten at the next commit";
  // Rewritten once it has grown by the bound since the last try.
  while (fs::file_size(Journal()) >= size && fs::file_size(Journal()) < firstFailure + 4 * bound) {
    size = fs::file_size(Journal());
    commit();
    if (HasFatalFailure()) return;
  }
  EXPECT_LT(fs::file_size(Journal()), size);
  EXPECT_TRUE(server->WaitForLog("the commit journal is rewritten again"));

  const std::string log = server->Log();
  size_t said = 0;
  for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << log;
  EXPECT_EQ(log.find("the end of a commit is not in the journal"), std::string::npos) << log;
  client.reset();
  server.reset();  // SIGTERM: a clean stop
  EXPECT_EQ(fs::file_size(Journal()), kept);
}

}  // namespace
