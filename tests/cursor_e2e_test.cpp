// Records on the road: the client engine, a session, a database and its cursors in this process,
// the stand-in server in another, over TCP loopback. Each test has its own loopback address, its
// own server settings and drive, and its own client settings.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "tests/server_process.h"
#include "tests/test_server.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/client_engine.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/tcpip_protocol.h"

namespace {

using e2e::ServerProcess;
using ze::TttBaseTable;
using ze::TzeResult;

constexpr char kUser[] = "MARIA";
constexpr char kPassword[] = "s3nha";
constexpr char kServerName[] = "E2ECURSORS";

constexpr uint16_t kCode = 1;     // type 48, 8 characters
constexpr uint16_t kName = 2;     // type 48, 30 characters, required
constexpr uint16_t kBalance = 3;  // currency
constexpr uint16_t kNotes = 4;    // memo BLOB

constexpr TzeResult kKeyViolation = 0x3C42;
constexpr TzeResult kRecordLocked = 0x3C3D;

using Bytes = std::vector<uint8_t>;

class CursorE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(drive_.path() / "DADOS");
    testServer_.WritePlatform("[Drives]\nC=" + drive_.str() + "\n");
  }

  void TearDown() override {
    // The engine frees sessions, databases and cursors, which still speak through the comms
    // engine; the server goes last.
    ze::StopClientEngine();
    if (comms_) comms_->Disconnect();
    comms_.reset();
    server_.reset();
  }

  // The server on `address`; the client logged in, its session started through the engine, the
  // alias CONTAS for C:\DADOS added and opened, and the accounts table created.
  void StartAt(const std::string& address) {
    std::ofstream(clientConfig_.path() / "platform.ini") << e2e::ClientTcpIpSection(address);
    testServer_.SetAddress(address);
    server_ = testServer_.Start();
    comms_ = std::make_unique<ze::TzeClientCommsEngine>(
        "E2ECLIENT", std::make_unique<ze::TzeTCPIPProtocol>("E2ECLIENT", false));
    comms_->Startup();
    ASSERT_EQ(comms_->Connect(testServer_.Text(), kUser, kPassword), 0);
    ASSERT_EQ(ze::StartClientEngine(), 0);
    engine_ = ze::ClientEngine();
    ASSERT_EQ(engine_->StartSession(nullptr, session_, comms_.get(), "E2E"), 0);
    ASSERT_EQ(session_->AddAlias(0, "CONTAS", nullptr, "PATH:C:\\DADOS", true), 0);
    ASSERT_EQ(
        engine_->OpenDatabase(session_, "CONTAS", nullptr, 0, 0, nullptr, 0, {}, {}, database_), 0);
    ze::TzeDataDictionary dictionary;
    dictionary.AddField("CODE", "", 48, 8, 0, false);
    dictionary.AddField("NAME", "", 48, 30, 0, true);
    dictionary.AddField("BALANCE", "", 14, 0, 2, false);
    dictionary.AddField("NOTES", "", 19, 0, 0, false);
    const int32_t code[] = {0};
    dictionary.AddIndex("BYCODE", "", 0, 1, code, false, true, false);
    ASSERT_EQ(ze::ClientDatabaseCreateTable(database_, true, "ACCOUNTS", dictionary), 0);
  }

  // A cursor on ACCOUNTS, by BYCODE, handing out BDE values.
  TttBaseTable* OpenAccounts() {
    TttBaseTable* cursor = nullptr;
    EXPECT_EQ(engine_->OpenTable(database_, "ACCOUNTS", nullptr, "BYCODE", nullptr, 0, 0, 0,
                                 ze::kTranslateLogical, false, nullptr, cursor),
              0);
    return cursor;
  }

  // A record buffer is as long as the cursor says at offset 299 of its properties.
  Bytes NewRecord(TttBaseTable* cursor) {
    Bytes props(ze::kCurPropsSize);
    engine_->GetCursorProps(cursor, props);
    Bytes record(ze::LoadU16(props.data() + 299));
    engine_->InitRecord(cursor, record.data());
    return record;
  }

  Bytes Account(TttBaseTable* cursor, const std::string& code, const std::string& name,
                double balance) {
    Bytes record = NewRecord(cursor);
    PutText(cursor, record, kCode, code);
    PutText(cursor, record, kName, name);
    uint8_t value[8];
    ze::StoreDouble(value, balance);
    EXPECT_EQ(engine_->PutField(cursor, kBalance, record.data(), value), 0);
    return record;
  }

  void PutText(TttBaseTable* cursor, Bytes& record, uint16_t field, const std::string& text) {
    EXPECT_EQ(engine_->PutField(cursor, field, record.data(),
                                reinterpret_cast<const uint8_t*>(text.c_str())),
              0);
  }

  std::string Text(TttBaseTable* cursor, const Bytes& record, uint16_t field) {
    char value[64] = {};
    int32_t blank = 0;
    EXPECT_EQ(
        engine_->GetField(cursor, field, record.data(), reinterpret_cast<uint8_t*>(value), blank),
        0);
    return value;
  }

  void Insert(TttBaseTable* cursor, const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      const Bytes record = Account(cursor, code, "NAME OF " + code, 10.5);
      ASSERT_EQ(engine_->InsertRecord(cursor, ze::kNoLock, record.data()), 0) << code;
    }
  }

  // The codes from where the cursor stands to the end (or, backwards, to the beginning).
  std::vector<std::string> Walk(TttBaseTable* cursor, bool forward = true) {
    std::vector<std::string> codes;
    Bytes record = NewRecord(cursor);
    for (;;) {
      const TzeResult result =
          forward ? engine_->GetNextRecord(cursor, ze::kNoLock, record.data(), nullptr)
                  : engine_->GetPriorRecord(cursor, ze::kNoLock, record.data(), nullptr);
      if (result != 0) {
        EXPECT_EQ(result, forward ? ze::kResultEof : ze::kResultBof);
        return codes;
      }
      codes.push_back(Text(cursor, record, kCode));
    }
  }

  std::vector<std::string> All(TttBaseTable* cursor) {
    EXPECT_EQ(engine_->SetToBegin(cursor), 0);
    return Walk(cursor);
  }

  uint32_t Count(TttBaseTable* cursor) {
    uint32_t count = 0;
    EXPECT_EQ(engine_->GetExactRecordCount(cursor, count), 0);
    return count;
  }

  // The record of a code (by a record image on the current index); its result.
  TzeResult Find(TttBaseTable* cursor, const std::string& code, Bytes& record) {
    Bytes key = NewRecord(cursor);
    PutText(cursor, key, kCode, code);
    record = NewRecord(cursor);
    return engine_->GetRecordForKey(cursor, false, 1, 0, key.data(), record.data());
  }

  testing_support::ScopedConfigDir clientConfig_;
  e2e::TestServer testServer_{kServerName, kUser, kPassword};
  testing_support::TempDir drive_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<ze::TzeClientCommsEngine> comms_;
  ze::TzeClientEngine* engine_ = nullptr;
  ze::TzeClientSession* session_ = nullptr;
  ze::TttBaseDatabase* database_ = nullptr;
};

TEST_F(CursorE2E, RecordsAreWrittenReadSearchedChangedAndRemoved) {
  StartAt("127.77.41.1");
  TttBaseTable* cursor = OpenAccounts();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetBookmarkSize(), 9u + 1u + 20u);
  Insert(cursor, {"C30", "C10", "C50", "C20", "C40"});

  // Forwards in key order, backwards from the end.
  EXPECT_EQ(All(cursor), (std::vector<std::string>{"C10", "C20", "C30", "C40", "C50"}));
  ASSERT_EQ(engine_->SetToEnd(cursor), 0);
  EXPECT_EQ(Walk(cursor, false), (std::vector<std::string>{"C50", "C40", "C30", "C20", "C10"}));
  EXPECT_EQ(Count(cursor), 5u);

  // Key search: found, and not found.
  Bytes record;
  ASSERT_EQ(Find(cursor, "C30", record), 0);
  EXPECT_EQ(Text(cursor, record, kName), "NAME OF C30");
  EXPECT_EQ(Find(cursor, "C35", record), ze::kResultRecordNotFound);
  // A key given as the key itself, and a search for the next one along.
  Bytes key(10, 0);
  std::memcpy(key.data(), "C35", 3);
  ASSERT_EQ(cursor->SetToKey(2, true, 1, 0, key.data()), 0);
  EXPECT_EQ(Walk(cursor), (std::vector<std::string>{"C40", "C50"}));

  // Bookmarks: taken on two records, ordered, and gone back to.
  Bytes at20(cursor->GetBookmarkSize());
  Bytes at40(cursor->GetBookmarkSize());
  ASSERT_EQ(Find(cursor, "C20", record), 0);
  ASSERT_EQ(engine_->GetBookMark(cursor, at20.data()), 0);
  ASSERT_EQ(Find(cursor, "C40", record), 0);
  ASSERT_EQ(engine_->GetBookMark(cursor, at40.data()), 0);
  int16_t order = 0;
  ASSERT_EQ(engine_->CompareBookMarks(cursor, at20.data(), at40.data(), order), 0);
  EXPECT_EQ(order, -1);
  ASSERT_EQ(engine_->CompareBookMarks(cursor, at40.data(), at20.data(), order), 0);
  EXPECT_EQ(order, 1);
  ASSERT_EQ(engine_->CompareBookMarks(cursor, at20.data(), at20.data(), order), 0);
  EXPECT_EQ(order, 0);
  ASSERT_EQ(engine_->SetToBookmark(cursor, at20.data()), 0);
  ASSERT_EQ(engine_->GetRecord(cursor, ze::kNoLock, record.data(), nullptr), 0);
  EXPECT_EQ(Text(cursor, record, kCode), "C20");

  // A range from C20 to C40, then none again.
  Bytes low = NewRecord(cursor);
  Bytes high = NewRecord(cursor);
  PutText(cursor, low, kCode, "C20");
  PutText(cursor, high, kCode, "C40");
  ASSERT_EQ(engine_->SetRange(cursor, false, 1, 0, low.data(), true, 1, 0, high.data(), false), 0);
  EXPECT_EQ(All(cursor), (std::vector<std::string>{"C20", "C30"}));
  EXPECT_EQ(Count(cursor), 2u);
  ASSERT_EQ(engine_->ResetRange(cursor), 0);
  EXPECT_EQ(All(cursor).size(), 5u);

  // Edited under a write lock, which another cursor cannot take meanwhile.
  ASSERT_EQ(Find(cursor, "C30", record), 0);
  ASSERT_EQ(engine_->GetRecord(cursor, ze::kWriteLock, record.data(), nullptr), 0);
  TttBaseTable* other = OpenAccounts();
  Bytes seen;
  ASSERT_EQ(Find(other, "C30", seen), 0);
  EXPECT_EQ(engine_->GetRecord(other, ze::kWriteLock, seen.data(), nullptr), kRecordLocked);
  PutText(cursor, record, kName, "CHANGED");
  ASSERT_EQ(engine_->ModifyRecord(cursor, record.data(), true), 0);
  ASSERT_EQ(Find(other, "C30", seen), 0);
  EXPECT_EQ(Text(other, seen, kName), "CHANGED");
  EXPECT_EQ(engine_->GetRecord(other, ze::kWriteLock, seen.data(), nullptr), 0);
  EXPECT_EQ(engine_->RelRecordLock(other, true), 0);

  // Deleted, then the table emptied.
  ASSERT_EQ(Find(cursor, "C10", record), 0);
  ASSERT_EQ(engine_->DeleteRecord(cursor, nullptr), 0);
  EXPECT_EQ(All(cursor), (std::vector<std::string>{"C20", "C30", "C40", "C50"}));
  ASSERT_EQ(engine_->EmptyTable(database_, cursor, nullptr, nullptr), 0);
  EXPECT_EQ(Count(cursor), 0u);
  EXPECT_EQ(Count(other), 0u);
  EXPECT_EQ(engine_->CloseCursor(other), 0);
  EXPECT_EQ(other, nullptr);
}

TEST_F(CursorE2E, BlobsUniqueKeysNewIndexesAndClones) {
  StartAt("127.77.41.2");
  TttBaseTable* cursor = OpenAccounts();
  ASSERT_NE(cursor, nullptr);
  Insert(cursor, {"A1", "B2", "C3"});
  // BYCODE is unique: a second C3 is refused and the table stays as it was.
  const Bytes twin = Account(cursor, "C3", "TWIN", 1);
  EXPECT_EQ(engine_->InsertRecord(cursor, ze::kNoLock, twin.data()), kKeyViolation);
  EXPECT_EQ(Count(cursor), 3u);

  // A BLOB written into an edited record, then read back, also past what it holds.
  Bytes record;
  ASSERT_EQ(Find(cursor, "B2", record), 0);
  ASSERT_EQ(engine_->GetRecord(cursor, ze::kWriteLock, record.data(), nullptr), 0);
  Bytes memo(100);
  for (size_t i = 0; i < memo.size(); ++i) memo[i] = static_cast<uint8_t>('a' + i % 26);
  ASSERT_EQ(engine_->OpenBlob(cursor, record.data(), kNotes, 0), 0);
  ASSERT_EQ(engine_->PutBlob(cursor, record.data(), kNotes, 0, 100, memo.data()), 0);
  ASSERT_EQ(engine_->ModifyRecord(cursor, record.data(), true), 0);
  ASSERT_EQ(Find(cursor, "B2", record), 0);
  uint32_t size = 0;
  ASSERT_EQ(engine_->GetBlobSize(cursor, record.data(), kNotes, size), 0);
  EXPECT_EQ(size, 100u);
  Bytes read(300, 0xEE);
  uint32_t got = 0;
  ASSERT_EQ(engine_->GetBlob(cursor, record.data(), kNotes, 0, 300, read.data(), got), 0);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 100), memo);
  EXPECT_EQ(read[100], 0xEE);
  ASSERT_EQ(engine_->GetBlob(cursor, record.data(), kNotes, 90, 50, read.data(), got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 10), Bytes(memo.begin() + 90, memo.end()));
  EXPECT_EQ(engine_->FreeBlob(cursor, record.data(), kNotes), 0);
  // A text field is not a BLOB.
  EXPECT_EQ(engine_->GetBlobSize(cursor, record.data(), kName, size),
            ze::kResultInvalidBlobRequest);

  // An index on NAME, descending, added and built; the cursor then walks it.
  ze::IDXDesc byName;
  byName.name = "BYNAME";
  byName.fieldsInKey = 1;
  byName.keyFields[0] = kName;
  byName.descending = true;
  Bytes desc(ze::kIdxDescSize);
  ze::WriteIdxDesc(byName, desc);
  ASSERT_EQ(database_->AddIndex(cursor, nullptr, nullptr, desc, nullptr), 0);
  Bytes described(ze::kIdxDescSize);
  ASSERT_EQ(engine_->GetIndexDesc(cursor, 3, described), 0);
  EXPECT_EQ(ze::ReadIdxDesc(described).name, "BYNAME");
  EXPECT_TRUE(ze::ReadIdxDesc(described).descending);
  ASSERT_EQ(engine_->SwitchToIndex(cursor, "BYNAME", nullptr, 0, false), 0);
  EXPECT_EQ(All(cursor), (std::vector<std::string>{"C3", "B2", "A1"}));
  ASSERT_EQ(engine_->SwitchToIndex(cursor, "BYCODE", nullptr, 0, false), 0);

  // A clone walks on its own, and is then moved to this cursor's record.
  TttBaseTable* clone = nullptr;
  ASSERT_EQ(engine_->CloneCursor(cursor, true, false, clone), 0);
  ASSERT_EQ(engine_->SetToBegin(clone), 0);
  ASSERT_EQ(Find(cursor, "C3", record), 0);
  Bytes cloned = NewRecord(clone);
  ASSERT_EQ(engine_->GetNextRecord(clone, ze::kNoLock, cloned.data(), nullptr), 0);
  EXPECT_EQ(Text(clone, cloned, kCode), "A1");
  ASSERT_EQ(engine_->SetToCursor(clone, cursor), 0);
  ASSERT_EQ(engine_->GetRecord(clone, ze::kNoLock, cloned.data(), nullptr), 0);
  EXPECT_EQ(Text(clone, cloned, kCode), "C3");
  // Read-only: it changes nothing.
  EXPECT_EQ(engine_->DeleteRecord(clone, nullptr), ze::kResultTableReadOnly);
}

// A filter tree, written from the layout: header (version, total size, node count, node-area
// start, literal-area start), then nodes, then literals; the root is the node at offset 0.
class FilterTree {
 public:
  uint16_t Field(uint16_t number, const std::string& name) {
    const uint16_t node = Node(12, 4, 0);
    ze::StoreU16(&nodes_[node + 8], number);
    ze::StoreU16(&nodes_[node + 10], Literal(name));
    return node;
  }
  uint16_t Text(const std::string& text) {
    const uint16_t node = Node(14, 5, 0);
    ze::StoreU16(&nodes_[node + 8], 1);  // ZSTRING
    ze::StoreU16(&nodes_[node + 10], static_cast<uint16_t>(text.size() + 1));
    ze::StoreU16(&nodes_[node + 12], Literal(text));
    return node;
  }
  // A binary node now, its operands filled in once they are made.
  uint16_t Binary(uint32_t op) { return Node(12, 2, op); }
  void Operands(uint16_t node, uint16_t first, uint16_t second) {
    ze::StoreU16(&nodes_[node + 8], first);
    ze::StoreU16(&nodes_[node + 10], second);
  }
  Bytes Finish() const {
    Bytes tree(10);
    ze::StoreU16(&tree[0], 2);
    ze::StoreU16(&tree[2], static_cast<uint16_t>(10 + nodes_.size() + literals_.size()));
    ze::StoreU16(&tree[4], count_);
    ze::StoreU16(&tree[6], 10);
    ze::StoreU16(&tree[8], static_cast<uint16_t>(10 + nodes_.size()));
    tree.insert(tree.end(), nodes_.begin(), nodes_.end());
    tree.insert(tree.end(), literals_.begin(), literals_.end());
    return tree;
  }

 private:
  uint16_t Node(size_t size, uint32_t nodeClass, uint32_t op) {
    const auto node = static_cast<uint16_t>(nodes_.size());
    nodes_.resize(nodes_.size() + size);
    ze::StoreU32(&nodes_[node], nodeClass);
    ze::StoreU32(&nodes_[node + 4], op);
    ++count_;
    return node;
  }
  uint16_t Literal(const std::string& text) {
    const auto offset = static_cast<uint16_t>(literals_.size());
    literals_.insert(literals_.end(), text.begin(), text.end());
    literals_.push_back(0);
    return offset;
  }
  Bytes nodes_, literals_;
  uint16_t count_ = 0;
};

// "CODE = <code>" or-ed, in a balanced tree, with `decoys` comparisons that no record passes:
// each record the filter turns down costs the server every one of them.
Bytes CodeFilter(const std::string& code, int decoys) {
  constexpr uint32_t kEqual = 3, kOr = 11;
  FilterTree tree;
  uint16_t target = 0, decoy = 0;
  bool haveTarget = false, haveDecoy = false;
  auto leaf = [&](int i) -> uint16_t {
    const bool isTarget = i == decoys;
    uint16_t& made = isTarget ? target : decoy;
    bool& have = isTarget ? haveTarget : haveDecoy;
    if (!have) {
      made = tree.Binary(kEqual);
      tree.Operands(made, tree.Field(kCode, "CODE"), tree.Text(isTarget ? code : "NONE"));
      have = true;
    }
    return made;
  };
  std::function<uint16_t(int, int)> any = [&](int lo, int hi) -> uint16_t {
    if (hi - lo == 1) return leaf(lo);
    const uint16_t node = tree.Binary(kOr);
    const int mid = (lo + hi) / 2;
    const uint16_t first = any(lo, mid);
    tree.Operands(node, first, any(mid, hi));
    return node;
  };
  any(0, decoys + 1);
  return tree.Finish();
}

TEST_F(CursorE2E, AServerFilterThatTimesOutIsAskedAgainUntilItFindsItsRecord) {
  StartAt("127.77.41.3");
  TttBaseTable* cursor = OpenAccounts();
  ASSERT_NE(cursor, nullptr);
  constexpr int kRecords = 3000;
  std::vector<std::string> codes;
  for (int i = 0; i < kRecords; ++i) codes.push_back("K" + std::to_string(100000 + i));
  Insert(cursor, codes);
  auto* table = dynamic_cast<ze::TZEClientTable*>(cursor);
  ASSERT_NE(table, nullptr);
  int timeOuts = 0;
  table->OnCheckAbort = [&](bool&) { ++timeOuts; };

  // Only the last record passes, a record costs the server 1500 comparisons (millions for the
  // table, far more than 1 ms on any machine), and a move may look for 1 ms only: the server
  // answers 0x3C54 and the cursor asks again, going on from where the server stopped.
  ASSERT_EQ(ze::ClientTableSetServerFilter(cursor, CodeFilter(codes.back(), 1499), 1), 0);
  EXPECT_EQ(All(cursor), std::vector<std::string>{codes.back()});
  RecordProperty("filter_time_outs", timeOuts);
  EXPECT_GT(timeOuts, 0) << "the server never stopped a move at its time-out";

  // An abort event that says stop ends the walk with the time-out's answer.
  table->OnCheckAbort = [](bool& abort) { abort = true; };
  ASSERT_EQ(engine_->SetToBegin(cursor), 0);
  Bytes record = NewRecord(cursor);
  EXPECT_EQ(engine_->GetNextRecord(cursor, ze::kNoLock, record.data(), nullptr),
            ze::kResultServerFilterTimedOut);

  // No tree: no filter.
  table->OnCheckAbort = nullptr;
  ASSERT_EQ(ze::ClientTableSetServerFilter(cursor, {}, 0), 0);
  EXPECT_EQ(Count(cursor), static_cast<uint32_t>(kRecords));
}

// With client filters the search walks the key's records itself. The server puts the cursor
// nowhere on a new range: a walk from where the cursor stood would miss the record it stands on
// and every one before it.
TEST_F(CursorE2E, AKeySearchWithClientFiltersFindsTheKeyWhereverTheCursorStands) {
  StartAt("127.77.41.6");
  TttBaseTable* cursor = OpenAccounts();
  ASSERT_NE(cursor, nullptr);
  Insert(cursor, {"C10", "C20", "C30", "C40"});
  ze::TttFilterListItem* filter = nullptr;
  // Every account but C40 passes; the record image starts with the code.
  ASSERT_EQ(engine_->AddFilter(
                cursor, 0, 0, false, {},
                [](uintptr_t, const uint8_t* record, int32_t) -> int16_t {
                  return std::strcmp(reinterpret_cast<const char*>(record), "C40") != 0;
                },
                filter),
            0);
  ASSERT_EQ(engine_->ActivateFilter(cursor, filter), 0);
  Bytes record;
  const struct {
    const char* standsOn;  // nullptr: after the last record
    const char* sought;
    TzeResult result;
  } cases[] = {
      {"C10", "C20", 0},
      {"C20", "C20", 0},
      {"C30", "C20", 0},
      {nullptr, "C10", 0},
      {"C10", "C40", ze::kResultEof},  // there, but the filter turns it away
      {"C10", "C25", ze::kResultEof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.standsOn ? c.standsOn : "the end") + ", seeking " + c.sought);
    if (c.standsOn != nullptr) {
      // Put there by the server's own search, the filter aside.
      ASSERT_EQ(cursor->DeactivateFilter(filter), 0);
      ASSERT_EQ(Find(cursor, c.standsOn, record), 0);
      ASSERT_EQ(cursor->ActivateFilter(filter), 0);
    } else {
      ASSERT_EQ(engine_->SetToEnd(cursor), 0);
    }
    const TzeResult result = Find(cursor, c.sought, record);
    EXPECT_EQ(result, c.result);
    if (result != 0 || c.result != 0) continue;
    EXPECT_EQ(Text(cursor, record, kCode), c.sought);
    // The cursor is on the record found.
    ASSERT_EQ(engine_->GetRecord(cursor, ze::kNoLock, record.data(), nullptr), 0);
    EXPECT_EQ(Text(cursor, record, kCode), c.sought);
  }
}

TEST_F(CursorE2E, ARolledBackTransactionLeavesNothing) {
  StartAt("127.77.41.4");
  TttBaseTable* cursor = OpenAccounts();
  ASSERT_NE(cursor, nullptr);
  Insert(cursor, {"KEPT"});
  void* transaction = nullptr;
  ASSERT_EQ(database_->BeginTran(0, transaction), 0);
  Insert(cursor, {"GONE1", "GONE2"});
  Bytes record;
  ASSERT_EQ(Find(cursor, "KEPT", record), 0);
  ASSERT_EQ(engine_->DeleteRecord(cursor, nullptr), 0);
  ASSERT_EQ(database_->EndTran(transaction, ze::kEndTranRollback), 0);
  EXPECT_EQ(All(cursor), std::vector<std::string>{"KEPT"});

  ASSERT_EQ(database_->BeginTran(0, transaction), 0);
  Insert(cursor, {"DONE"});
  ASSERT_EQ(database_->EndTran(transaction, 0), 0);
  EXPECT_EQ(All(cursor), (std::vector<std::string>{"DONE", "KEPT"}));
}

TEST_F(CursorE2E, ListCursorsShowAliasesTablesFieldsIndexesAndChecks) {
  StartAt("127.77.41.5");
  std::vector<std::vector<Bytes>> lists;
  auto rows = [&](TttBaseTable* list, size_t size) {
    std::vector<Bytes> out;
    for (;;) {
      Bytes row(size);
      const TzeResult result = engine_->GetNextRecord(list, ze::kNoLock, row.data(), nullptr);
      if (result != 0) {
        EXPECT_EQ(result, ze::kResultEof);
        break;
      }
      out.push_back(row);
    }
    EXPECT_EQ(engine_->CloseCursor(list), 0);
    return out;
  };

  TttBaseTable* list = nullptr;
  ASSERT_EQ(engine_->OpenDatabaseList(session_, list), 0);
  bool found = false;
  for (const Bytes& row : rows(list, ze::kDbDescSize)) {
    const ze::DBDesc alias = ze::ReadDbDesc(row);
    if (alias.name == "CONTAS") {
      found = true;
      EXPECT_EQ(alias.physicalPath, "C:\\DADOS");
      EXPECT_EQ(alias.databaseType, "DorodUzu");
    }
  }
  EXPECT_TRUE(found);

  ASSERT_EQ(database_->OpenTableList(false, false, "ACC*", list), 0);
  const std::vector<Bytes> tables = rows(list, ze::kTableRowSize);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(ze::ReadTableListRow(tables[0]).tableName, "ACCOUNTS");
  EXPECT_EQ(ze::ReadTableListRow(tables[0]).fileName, "ACCOUNTS.ZED");
  EXPECT_EQ(ze::ReadTableListRow(tables[0]).tableType, "ZE");

  ASSERT_EQ(database_->OpenFieldList("ACCOUNTS", nullptr, false, list), 0);
  const std::vector<Bytes> fields = rows(list, ze::kFldDescSize);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(ze::ReadFldDesc(fields[1]).name, "NAME");
  EXPECT_EQ(ze::ReadFldDesc(fields[1]).type, ze::fldZSTRING);
  EXPECT_EQ(ze::ReadFldDesc(fields[3]).subType, ze::fldstMEMO);

  ASSERT_EQ(database_->OpenIndexList("ACCOUNTS", nullptr, list), 0);
  const std::vector<Bytes> indexes = rows(list, ze::kIdxDescSize);
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(ze::ReadIdxDesc(indexes[0]).name, "Seq. Access Index");
  EXPECT_EQ(ze::ReadIdxDesc(indexes[1]).name, "BYCODE");
  EXPECT_TRUE(ze::ReadIdxDesc(indexes[1]).unique);

  ASSERT_EQ(database_->OpenVchkList("ACCOUNTS", nullptr, list), 0);
  const std::vector<Bytes> checks = rows(list, ze::kVchkDescSize);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(ze::ReadVchkDesc(checks[0]).fieldNumber, kName);
  EXPECT_TRUE(ze::ReadVchkDesc(checks[0]).required);
}

}  // namespace
