// The stand-in server's tables in a process of their own, killed and started again: every insert
// and every commit it acknowledged is there whole, nothing of one it did not, and every table
// opens. A commit over two tables is atomic across the crash. The server owns its data
// directory and writes only to files it knows: a second server on the directory, a table file
// restored in place while the server runs, a journal lost between two runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "server/password_hash.h"
#include "server/storage/storage_error.h"
#include "tests/server_data_e2e.h"

namespace {

using server_data_e2e::AccountRecord;
using server_data_e2e::Bytes;
using server_data_e2e::Image;
using server_data_e2e::kPassword;
using server_data_e2e::kUser;
using server_data_e2e::Le32;
using server_data_e2e::MemoOf;
using server_data_e2e::NameOf;
using server_data_e2e::ServerDataE2E;

TEST_F(ServerDataE2E, EveryAcknowledgedInsertSurvivesAKilledServer) {
  constexpr int kKillAt = 400;
  std::set<std::string> acknowledged;
  {
    auto server = StartServer("127.77.30.1");
    auto client = Connect();
    const uint32_t db = client->OpenDatabase();
    client->CreateTable(db, "ACCOUNTS");
    uint32_t cursor = 0;
    ASSERT_EQ(client->OpenCursor(db, "ACCOUNTS", cursor), 0);
    for (int i = 0;; ++i) {
      const std::string code = std::to_string(i);
      if (i == kKillAt) {
        // Killed while an insert waits for its answer (this one, or one of the next when the
        // answer is quicker than the kill): that insert may or may not have been written.
        client->killing = true;
        client->Engine().OnIdle = [&](ze::TzeClientCommsEngine&) {
          if (server->Alive()) server->KillNow();
        };
      }
      const ze::TzeResult result = client->Insert(cursor, AccountRecord(code, "STREAM", i));
      if (result != 0) {
        EXPECT_GE(i, kKillAt);
        EXPECT_EQ(result, ze::kResultConnectionLost);
        break;
      }
      acknowledged.insert(code);
      ASSERT_LE(i, kKillAt + 1000) << "the server was not killed";
    }
    client->Engine().OnIdle = nullptr;
  }
  ASSERT_GE(acknowledged.size(), static_cast<size_t>(kKillAt));

  // Started again on an address of its own, so no lingering connection of the killed one
  // can stand in its way.
  auto server = StartServer("127.77.30.2");
  auto client = Connect();
  uint32_t cursor = 0;
  ASSERT_EQ(client->OpenCursor(client->OpenDatabase(), "ACCOUNTS", cursor), 0);
  const std::map<std::string, Bytes> found = client->All(cursor);
  for (const std::string& code : acknowledged) EXPECT_TRUE(found.count(code)) << code;
  // At most the insert under way when the server died comes on top.
  EXPECT_LE(found.size(), acknowledged.size() + 1);
}

// A commit over two tables, with the server killed between the commit marks of the two (the file
// size limit keeps LARGE's mark out, and the server dies before the mark it owes is written): after
// a restart both tables hold the transaction's records, or neither does.
TEST_F(ServerDataE2E, ACommitOverTwoTablesIsWholeAfterACrashBetweenItsMarks) {
  ze::TzeResult committed = 0;
  {
    auto server = StartServer("127.77.30.3");
    auto client = Connect();
    TwoTables on;
    BeginACommitLargeCannotTake(*server, *client, on);
    if (HasFatalFailure()) return;
    // LARGE's mark cannot be written: SMALL has its mark, the journal the commit.
    client->killing = true;
    committed = client->End(on.txn, true);
    server->KillNow();
  }
  auto server = StartServer("127.77.30.4");
  auto client = Connect();
  const uint32_t db = client->OpenDatabase();
  uint32_t small = 0, large = 0;
  ASSERT_EQ(client->OpenCursor(db, "SMALL", small), 0);
  ASSERT_EQ(client->OpenCursor(db, "LARGE", large), 0);
  const bool inSmall = client->All(small).count("S") != 0;
  const bool inLarge = client->All(large).count("T") != 0;
  EXPECT_EQ(inSmall, inLarge);
  if (committed == 0) {
    EXPECT_TRUE(inSmall && inLarge);
  }
  EXPECT_EQ(client->All(large).size(), inLarge ? 101u : 100u);
}

// A table too large to read within a request is read by a thread of the server, and the client
// that opens it is answered when it is there; another client is served meanwhile.
TEST_F(ServerDataE2E, ALargeTableIsOpenedWhileAnotherClientIsServed) {
  {
    // Made here, as a server would have written it.
    const std::string file = (drive_.path() / "DADOS" / "BIG.ZED").string();
    zesrv::storage::Table::CreateFile(file, zesrv::storage::testing::AccountsDictionary());
    auto table = zesrv::storage::Table::Load(file, nullptr);
    for (int i = 0; i < 20000; ++i)
      table->Insert(AccountRecord(std::to_string(i), "A NAME OF SOME LENGTH").data(), 0, nullptr);
  }
  auto server = StartServer("127.77.30.5");
  auto reader = Connect();
  auto other = Connect();
  const uint32_t otherDb = other->OpenDatabase();
  other->CreateTable(otherDb, "SMALL");
  uint32_t small = 0;
  ASSERT_EQ(other->OpenCursor(otherDb, "SMALL", small), 0);

  // While the reader waits for its table, the other client inserts.
  int inserted = 0;
  reader->Engine().OnIdle = [&](ze::TzeClientCommsEngine&) {
    if (inserted < 3 && other->Insert(small, AccountRecord("S" + std::to_string(inserted))) == 0)
      ++inserted;
  };
  uint32_t big = 0;
  ASSERT_EQ(reader->OpenCursor(reader->OpenDatabase(), "BIG", big), 0);
  reader->Engine().OnIdle = nullptr;
  EXPECT_EQ(reader->U32Call(0x517, Image(4, {{0, Le32(big)}})), 20000u);
  EXPECT_EQ(other->All(small).size(), static_cast<size_t>(inserted));
}

// Transactions with BLOBs over two tables, the server killed at a random request and started
// again, several times over. What the client was told is committed is there whole (records and
// memos), nothing of a transaction rolled back or never committed, the commit under way when the
// server died is there whole or not at all, and both tables open every time.
TEST_F(ServerDataE2E, RandomTransactionsWithBlobsSurviveKillsAndRestarts) {
  const char* given = std::getenv("ZE_E2E_SEED");
  const uint32_t seed =
      given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u (ZE_E2E_SEED=%u repeats this run)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const auto memo = [&] {
    Bytes bytes(random() % (chance(10) ? 200000 : 3000));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  };
  const std::string tables[2] = {"ACCOUNTS", "LEDGER"};

  // What the server acknowledged: per table, code -> name and memo.
  struct Row {
    std::string name;
    Bytes memo;
  };
  std::map<std::string, Row> model[2];
  // The changes of the commit under way when the server died: all of them count, or none.
  std::map<std::string, Row> inDoubt[2];
  int serial = 0;

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto server = StartServer("127.77.31." + std::to_string(round + 1));
    auto client = Connect();
    const uint32_t db = client->OpenDatabase();
    if (round == 0) {
      client->CreateTable(db, tables[0]);
      client->CreateTable(db, tables[1]);
    }
    uint32_t cursors[2] = {};
    for (int t = 0; t < 2; ++t) ASSERT_EQ(client->OpenCursor(db, tables[t], cursors[t]), 0);

    // What the restarted server serves is what was acknowledged, with the commit in doubt whole
    // or absent.
    std::optional<bool> doubtKept;
    for (int t = 0; t < 2; ++t) {
      const std::map<std::string, Bytes> found = client->All(cursors[t]);
      for (const auto& [code, record] : found) {
        const auto known = model[t].find(code);
        const auto doubt = inDoubt[t].find(code);
        ASSERT_TRUE(known != model[t].end() || doubt != inDoubt[t].end())
            << tables[t] << " " << code;
        const Bytes stored =
            MemoOf(record) ? client->ReadBlob(cursors[t], *MemoOf(record)) : Bytes{};
        const bool asDoubt = doubt != inDoubt[t].end() && NameOf(record) == doubt->second.name &&
                             stored == doubt->second.memo;
        const bool asKnown = known != model[t].end() && NameOf(record) == known->second.name &&
                             stored == known->second.memo;
        ASSERT_TRUE(asKnown || asDoubt) << tables[t] << " " << code << " holds other values";
        if (doubt != inDoubt[t].end() && asDoubt != asKnown) {
          if (doubtKept) {
            ASSERT_EQ(*doubtKept, asDoubt) << "half a commit, at " << code;
          }
          doubtKept = asDoubt;
        }
      }
      for (const auto& [code, row] : model[t])
        EXPECT_TRUE(found.count(code)) << tables[t] << " lost " << code;
      for (const auto& [code, row] : inDoubt[t]) {
        if (!found.count(code) && !model[t].count(code)) {
          if (doubtKept) {
            ASSERT_FALSE(*doubtKept) << "half a commit, without " << code;
          }
          doubtKept = false;
        }
      }
    }
    if (doubtKept.value_or(false)) {
      for (int t = 0; t < 2; ++t)
        for (auto& [code, row] : inDoubt[t]) model[t][code] = row;
    }
    for (auto& doubt : inDoubt) doubt.clear();
    if (round == 3) break;

    // Transactions until the server is killed at a random request.
    int requests = 0;
    const int killAt = 15 + static_cast<int>(random() % 150);
    bool dead = false;
    client->killing = true;
    client->Engine().OnIdle = [&](ze::TzeClientCommsEngine&) {
      if (requests >= killAt && server->Alive()) server->KillNow();
    };
    const auto ok = [&](ze::TzeResult result) {
      ++requests;
      if (result == ze::kResultConnectionLost)
        dead = true;
      else
        EXPECT_EQ(result, 0);
      return result == 0;
    };
    while (!dead) {
      const bool inTransaction = !chance(15);
      uint32_t txn = 0;
      if (inTransaction && !ok(client->Begin(db, txn))) break;
      std::map<std::string, Row> changes[2];
      const int steps = 1 + static_cast<int>(random() % 3);
      for (int s = 0; s < steps && !dead; ++s) {
        const int t = static_cast<int>(random() % 2);
        const uint32_t cursor = cursors[t];
        std::string code;
        Row row;
        uint32_t number = 0;
        Bytes record;
        if (!model[t].empty() && chance(40)) {
          // A committed record's memo and name, edited.
          auto it = model[t].begin();
          std::advance(it, random() % model[t].size());
          if (changes[t].count(it->first)) continue;
          code = it->first;
          if (!ok(client->EditByCode(cursor, code, record))) break;
          number = MemoOf(record).value_or(0);
          row = Row{"E" + std::to_string(++serial), memo()};
        } else {
          code = "C" + std::to_string(++serial);
          row = Row{"N" + code, memo()};
        }
        if (number == 0 && !ok(client->MakeBlob(cursor, number))) break;
        if (!ok(client->PutBlob(cursor, number, row.memo))) break;
        const Bytes posted = AccountRecord(code, row.name, 1, std::nullopt, number);
        const ze::TzeResult result =
            record.empty() ? client->Insert(cursor, posted) : client->Modify(cursor, posted);
        if (!ok(result)) {
          // Outside a transaction the post under way when the server died may have been written.
          if (dead && !inTransaction) inDoubt[t][code] = row;
          break;
        }
        if (inTransaction)
          changes[t][code] = row;
        else
          model[t][code] = row;
      }
      if (dead) break;
      if (!inTransaction) continue;
      const bool commit = !chance(25);
      const ze::TzeResult ended = client->End(txn, commit);
      ++requests;
      if (ended == ze::kResultConnectionLost) {
        dead = true;
        if (commit)
          for (int u = 0; u < 2; ++u) inDoubt[u] = changes[u];
        break;
      }
      ASSERT_EQ(ended, 0);
      if (commit)
        for (int u = 0; u < 2; ++u)
          for (auto& [code, row] : changes[u]) model[u][code] = row;
    }
    client->Engine().OnIdle = nullptr;
    ASSERT_TRUE(dead) << "the server was not killed";
  }
}

// One server process at a time on a data directory, however the directory is named: a second
// one exits at once, saying which directory and which process holds it, and the first goes on
// serving. Killed, the first leaves no lock behind: started again at once, it serves what it
// acknowledged.
TEST_F(ServerDataE2E, ASecondServerOnTheDataDirectoryRefusesToStartAndAKilledOneLeavesNoLock) {
  auto first = StartServer("127.77.32.1");
  auto client = Connect();
  const uint32_t db = client->OpenDatabase();
  client->CreateTable(db, "ACCOUNTS");
  uint32_t cursor = 0;
  ASSERT_EQ(client->OpenCursor(db, "ACCOUNTS", cursor), 0);
  ASSERT_EQ(client->Insert(cursor, AccountRecord("BEFORE")), 0);

  testing_support::TempDir other;
  std::filesystem::create_directory_symlink(DataDirectory(), other / "linked");
  const std::string namings[] = {DataDirectory().string(), (other / "linked").string()};
  for (const std::string& naming : namings) {
    SCOPED_TRACE(naming);
    std::ofstream(other / "server.ini", std::ios::trunc)
        << "[Server]\nName=E2ESECOND\nAddress=127.77.32.2\nTransports=TCP/IP\nDataDirectory="
        << naming << "\n[Users]\n" << kUser << "=" << zesrv::FormatPasswordHash(kPassword) << "\n";
    const e2e::EndedProgram second =
        e2e::RunToEnd(ZESRV_PROGRAM, {"--config", other.str()}, 20000);
    EXPECT_GT(second.exitCode, 0);
    EXPECT_EQ(std::count(second.log.begin(), second.log.end(), '\n'), 1) << second.log;
    EXPECT_NE(second.log.find(naming), std::string::npos) << second.log;
    EXPECT_NE(second.log.find("process " + std::to_string(first->Pid())), std::string::npos)
        << second.log;
  }
  ASSERT_EQ(client->Insert(cursor, AccountRecord("AFTER")), 0);

  client->killing = true;
  const auto found = ReadAfterACrash(first, "127.77.32.3", {"ACCOUNTS"})[0];
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(found.count("BEFORE") && found.count("AFTER"));
}

// A restore done while the server runs, under a cursor that has written to the table: that
// cursor's next insert is refused and nothing is appended, the log names the file, a new
// connection is served the restored copy and writes to it, and after a crash the table opens
// with what the restored copy and that connection put there.
TEST_F(ServerDataE2E, AFileRestoredInPlaceUnderAnOpenCursorIsNeverWrittenTo) {
  auto server = StartServer("127.77.32.4");
  auto writer = Connect();
  const uint32_t db = writer->OpenDatabase();
  writer->CreateTable(db, "ACCOUNTS");
  uint32_t cursor = 0;
  ASSERT_EQ(writer->OpenCursor(db, "ACCOUNTS", cursor), 0);
  ASSERT_EQ(writer->Insert(cursor, AccountRecord("NEW")), 0);
  const Bytes older = OlderCopy("OLD");
  RestoreInPlace("ACCOUNTS", older);

  EXPECT_EQ(writer->Insert(cursor, AccountRecord("LOST")), zesrv::storage::codes::kChangedOutside);
  EXPECT_EQ(zesrv::storage::testing::ReadFile(TableFile("ACCOUNTS")), older);
  EXPECT_TRUE(server->WaitForLog(TableFile("ACCOUNTS").string() + " was changed outside"));
  ExpectTheFileAtThePathServed(server, *writer, "127.77.32.5");
}

// A commit over two tables, one of them restored in place (an older copy of the same size) after
// the transaction wrote to it: refused, logged with the file, and after a crash neither table
// holds the transaction's rows.
TEST_F(ServerDataE2E, ACommitOverARestoredFileCommitsInNoTable) {
  auto server = StartServer("127.77.32.6");
  auto client = Connect();
  const uint32_t db = client->OpenDatabase();
  client->CreateTable(db, "X1");
  client->CreateTable(db, "X2");
  uint32_t x1 = 0, x2 = 0, txn = 0;
  ASSERT_EQ(client->OpenCursor(db, "X1", x1), 0);
  ASSERT_EQ(client->OpenCursor(db, "X2", x2), 0);
  ASSERT_EQ(client->Begin(db, txn), 0);
  ASSERT_EQ(client->Insert(x1, AccountRecord("T", "TXN")), 0);
  ASSERT_EQ(client->Insert(x2, AccountRecord("T", "TXN")), 0);
  RestoreInPlace("X2", OlderCopy("OLD"));

  EXPECT_EQ(client->End(txn, true), zesrv::storage::codes::kChangedOutside);
  EXPECT_TRUE(server->WaitForLog(TableFile("X2").string() + " was changed outside"));

  client->killing = true;
  const auto found = ReadAfterACrash(server, "127.77.32.7", {"X1", "X2"});
  EXPECT_TRUE(found[0].empty());
  EXPECT_EQ(found[1].size(), 1u);
  EXPECT_TRUE(found[1].count("OLD"));
}

// The commit journal deleted, or cut back to its header, between two runs: the transaction ids
// the next run gives out go on past those the tables it reads hold.
TEST_F(ServerDataE2E, TransactionIdsGoOnPastThoseOfALostJournal) {
  struct Case {
    const char* journal;
    std::function<void(const std::filesystem::path&)> lose;
  };
  const Case cases[] = {
      {"deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
      {"cut to its header",
       [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 16); }},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journal);
    const std::string table = std::string("T") + std::to_string(run);
    uint32_t last = 0;
    {
      auto server = StartServer("127.77.32." + std::to_string(10 + run++));
      auto client = Connect();
      const uint32_t db = client->OpenDatabase();
      client->CreateTable(db, table);
      uint32_t cursor = 0;
      ASSERT_EQ(client->OpenCursor(db, table, cursor), 0);
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client->Begin(db, last), 0);
        ASSERT_EQ(client->Insert(cursor, AccountRecord("C" + std::to_string(i))), 0);
        ASSERT_EQ(client->End(last, true), 0);
      }
    }
    c.lose(DataDirectory() / "commits.zej");
    auto server = StartServer("127.77.32." + std::to_string(10 + run++));
    auto client = Connect();
    const uint32_t db = client->OpenDatabase();
    uint32_t cursor = 0, txn = 0;
    ASSERT_EQ(client->OpenCursor(db, table, cursor), 0);
    ASSERT_EQ(client->Begin(db, txn), 0);
    EXPECT_GT(txn, last);
    ASSERT_EQ(client->Insert(cursor, AccountRecord("NEXT")), 0);
    ASSERT_EQ(client->End(txn, true), 0);
    EXPECT_EQ(client->All(cursor).size(), 4u);
  }
}

}  // namespace
