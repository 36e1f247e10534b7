// The stand-in server's tables in a process of their own, killed and started again: every insert
// and every commit it acknowledged is there whole, nothing of one it did not, and every table
// opens. A commit over two tables is atomic across the crash. The server owns its data
// directory and writes only to files it knows: a second server on the directory, a table file
// restored in place while the server runs, a journal lost between two runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/testing/test_support.h"
#include "server/data/data_testing.h"
#include "server/password_hash.h"
#include "server/storage/storage_error.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"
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
using Bytes = std::vector<uint8_t>;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";
constexpr uint32_t kRecordSize = 59;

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
std::optional<uint32_t> MemoOf(const Bytes& record) {
  if (record[zesrv::storage::testing::kBitmapOffset] & 0x10) return std::nullopt;
  return ze::LoadU32(record.data() + zesrv::storage::testing::kNoteOffset);
}

std::string NameOf(const Bytes& record) {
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
      std::initializer_list<std::string> tables) {
    server->KillNow();
    server.reset();
    server = StartServer(address);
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

// A commit over two tables, with the server killed by the file size limit between the commit
// marks of the two: after a restart both tables hold the transaction's records, or neither does.
TEST_F(ServerDataE2E, ACommitOverTwoTablesIsWholeAfterACrashBetweenItsMarks) {
  ze::TzeResult committed = 0;
  {
    auto server = StartServer("127.77.30.3");
    auto client = Connect();
    const uint32_t db = client->OpenDatabase();
    client->CreateTable(db, "SMALL");
    client->CreateTable(db, "LARGE");
    uint32_t small = 0, large = 0;
    ASSERT_EQ(client->OpenCursor(db, "SMALL", small), 0);
    ASSERT_EQ(client->OpenCursor(db, "LARGE", large), 0);
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(client->Insert(large, AccountRecord("L" + std::to_string(i), "BEFORE")), 0);
    uint32_t txn = 0;
    ASSERT_EQ(client->Begin(db, txn), 0);
    ASSERT_EQ(client->Insert(small, AccountRecord("S", "TXN")), 0);  // SMALL's mark goes first
    ASSERT_EQ(client->Insert(large, AccountRecord("T", "TXN")), 0);
    // No file of the server may grow past LARGE as it stands: SMALL's mark (and a journal
    // record) still fit, LARGE's does not, and the server gets SIGXFSZ writing it.
    ASSERT_LT(FileSize("SMALL") + 100, FileSize("LARGE"));
    const rlimit limit{static_cast<rlim_t>(FileSize("LARGE")), RLIM_INFINITY};
    ASSERT_EQ(prlimit(server->Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    client->killing = true;
    committed = client->End(txn, true);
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
  if (committed == 0) EXPECT_TRUE(inSmall && inLarge);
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
          if (doubtKept) ASSERT_EQ(*doubtKept, asDoubt) << "half a commit, at " << code;
          doubtKept = asDoubt;
        }
      }
      for (const auto& [code, row] : model[t])
        EXPECT_TRUE(found.count(code)) << tables[t] << " lost " << code;
      for (const auto& [code, row] : inDoubt[t]) {
        if (!found.count(code) && !model[t].count(code)) {
          if (doubtKept) ASSERT_FALSE(*doubtKept) << "half a commit, without " << code;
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

  auto later = Connect();
  uint32_t fresh = 0;
  ASSERT_EQ(later->OpenCursor(later->OpenDatabase(), "ACCOUNTS", fresh), 0);
  const std::map<std::string, Bytes> served = later->All(fresh);
  EXPECT_EQ(served.size(), 1u);
  EXPECT_TRUE(served.count("OLD"));
  ASSERT_EQ(later->Insert(fresh, AccountRecord("LATER")), 0);

  writer->killing = later->killing = true;
  const auto found = ReadAfterACrash(server, "127.77.32.5", {"ACCOUNTS"})[0];
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(found.count("OLD") && found.count("LATER"));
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
