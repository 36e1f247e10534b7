// The client database over a comms engine without a server: the bytes of every database request,
// the create-table descriptor taken apart into a dictionary, and the cursors it opens.
#include "zeclient/engine/client_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "zeclient/base/exceptions.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/session_testing.h"

namespace ze {
namespace {

using testing::Concat;
using testing::FakeCommsEngine;
using testing::ShortField;
using testing::U32Bytes;

// A cursor on a server table as the database sees one.
class FakeServerCursor : public TttBaseTable, public TzeServerCursor {
 public:
  // Hands the base the database's Cursors() collection as its owner; the tests count cursors
  // through that same collection, so a made cursor shows up there and a failed one must leave it.
  FakeServerCursor(TZEClientDatabase& database, const TzeOpenTableArgs& args, int32_t id,
                   TzeResult openResult)
      : TttBaseTable(&database, args.translateMode, args.shareMode, args.openMode, args.indexId,
                     args.indexName, args.tableName, &database.Cursors()),
        database_(database),
        id_(id),
        openResult_(openResult) {}

  // A reply that cannot be read: the open raises.
  static constexpr TzeResult kRaise = 0xFFFF;

  // Scripted open: kRaise throws a read error, which the database turns into 0x2103 in
  // AFailedOpenTableLeavesNoCursorBehind. kResultOk names the file after the table and marks the
  // cursor open. Any other result leaves it closed and is returned through Answer.
  TzeResult OpenCursor() override {
    if (openResult_ == kRaise) throw rtl::EReadError("Stream read error");
    if (openResult_ == kResultOk) {
      SetFileName(GetTableName());
      SetOpen(true);
    }
    return Answer(openResult_);
  }
  // The id given to the maker; EmptyTable and DeleteIndex put it right after the database id in
  // their requests, e.g. 0x44 as 44 00 00 00.
  int32_t ServerCursorId() const override { return id_; }
  TzeDataDictionary& Dictionary() override { return dictionary_; }
  // Forwards to the database, so a cursor's own requests, such as rereading its dictionary, reach
  // the same fake engine and are recorded in engine_.sent.
  TzeResult SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override {
    return database_.SendRequest(msgId, request, requestLength, requestIsStream, reply, replySize,
                                 replyIsStream);
  }

 private:
  // A reference: the database must outlive every cursor made on it.
  TZEClientDatabase& database_;
  TzeDataDictionary dictionary_;
  int32_t id_;
  // Either a result code handed back as is, or kRaise.
  TzeResult openResult_;
};

// A small dictionary: CODIGO (32-bit integer), NOME (zero-terminated, 31 characters), and
// BYCODE, an ascending index with duplicates on CODIGO.
void FillDictionary(TzeDataDictionary& dictionary) {
  // The last argument is the required flag: the create-table test expects field 0 required and
  // field 1 not, and compares against this dictionary's bytes.
  dictionary.AddField("CODIGO", "", 8, 0, 0, true);
  dictionary.AddField("NOME", "", 48, 31, 0, false);
  // Key field numbers are 0-based here: 0 is CODIGO, and the count of 1 passed next says one entry
  // of this array is used.
  const int32_t key[] = {0};
  dictionary.AddIndex("BYCODE", "", 0, 1, key, true, true, false);
}

// Both the fake server's reply and the expected bytes come from here, so comparisons are byte for
// byte against WriteToStream's output.
std::vector<uint8_t> StreamOf(TzeDataDictionary& dictionary) {
  rtl::TMemoryStream stream;
  dictionary.WriteToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Each test runs against a fake comms engine marked connected, a session on it, and a database on
// that session whose id is 0x0A0B0C0D.
class ClientDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.connected = true;
    session_ = std::make_unique<TzeClientSession>(nullptr, &engine_, nullptr, nullptr, nullptr);
    // Never deleted in this fixture; the session's Databases() collection is given as its owner.
    database_ = new TZEClientDatabase(session_.get(), &engine_, {}, {}, 0, nullptr, 0, 0, nullptr,
                                      &session_->Databases());
    // Stored little-endian, this id opens every request body as kDbId: 0D 0C 0B 0A.
    database_->SetServerDatabaseId(0x0A0B0C0D);
  }
  void TearDown() override {
    // Cursor makers are process-wide and the fixture's lambdas capture `this`; clearing them keeps
    // them from outliving the fixture. It also lets WithoutAMakerCursorsAreNotSupported start with
    // none.
    DatabaseCursorMakers() = {};
    engine_.answer = nullptr;  // answers may hold a test's locals; the session's end comes later
  }

  // OpenTable makes FakeServerCursors with these ids and open results.
  void MakeServerCursors(int32_t id = 77, TzeResult openResult = kResultOk) {
    // Records the arguments in lastArgs_ so a test can see what OpenTable passed on.
    DatabaseCursorMakers().table = [this, id, openResult](TZEClientDatabase& database,
                                                          const TzeOpenTableArgs& args) {
      lastArgs_ = args;
      return new FakeServerCursor(database, args, id, openResult);
    };
  }
  // Expects the open to succeed. The cast gives null when no cursor came back, so callers assert
  // on the pointer.
  FakeServerCursor* OpenServerCursor(const char* table) {
    TttBaseTable* cursor = nullptr;
    EXPECT_EQ(database_->OpenTable(table, nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr,
                                   cursor),
              0);
    return dynamic_cast<FakeServerCursor*>(cursor);
  }

  // Members are destroyed in reverse order. session_ goes before engine_, which it points to, and
  // boxes_ outlasts both. WithoutAMakerCursorsAreNotSupported checks that no box was shown.
  forms::TScopedHeadlessMessageBoxes boxes_;
  FakeCommsEngine engine_;
  std::unique_ptr<TzeClientSession> session_;
  TZEClientDatabase* database_ = nullptr;
  TzeOpenTableArgs lastArgs_;
};

// The database id 0x0A0B0C0D in little-endian order, as every request carries it.
const std::vector<uint8_t> kDbId = {0x0D, 0x0C, 0x0B, 0x0A};

// ----- Request bytes

TEST_F(ClientDatabaseTest, TableRequestsByTheirBytes) {
  ASSERT_EQ(database_->RenameTable("CLIENTES", nullptr, "CLIENTES_OLD"), 0);
  ASSERT_EQ(database_->DeleteTable("C:\\DADOS\\VELHA.ZED", nullptr), 0);
  ASSERT_EQ(database_->EmptyTable(nullptr, "C:\\DADOS\\MOVTO.ZED", nullptr), 0);
  ASSERT_EQ(database_->EmptyTable(nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(engine_.sent.size(), 4u);

  // Body is the database id, then the old and new names, each as a 32-byte short field: 4 + 32 +
  // 32 = 68.
  EXPECT_EQ(engine_.sent[0].id, 0x516u);
  const std::vector<uint8_t> rename = Concat({kDbId, ShortField("CLIENTES", 32),
                                              ShortField("CLIENTES_OLD", 32)});
  EXPECT_EQ(engine_.sent[0].body.size(), 68u);
  EXPECT_EQ(engine_.sent[0].body, rename);

  EXPECT_EQ(engine_.sent[1].id, 0x515u);
  // The delete request sends the name as given (cut to 31 characters).
  EXPECT_EQ(engine_.sent[1].body, Concat({kDbId, ShortField("C:\\DADOS\\VELHA.ZED", 32)}));

  EXPECT_EQ(engine_.sent[2].id, 0x518u);
  // With no cursor the server cursor id is 0. The path "C:\\DADOS\\MOVTO.ZED" is sent as "MOVTO"
  // alone, with no directory or extension.
  EXPECT_EQ(engine_.sent[2].body, Concat({kDbId, U32Bytes(0), ShortField("MOVTO", 32)}));
  // Neither a cursor nor a name: still a full request, with a zero id and an empty 32-byte name.
  EXPECT_EQ(engine_.sent[3].body, Concat({kDbId, U32Bytes(0), ShortField("", 32)}));
}

// The request is 4 bytes of database id plus one 32-byte name field; the path is reduced to its
// table name.
TEST_F(ClientDatabaseTest, GetDictionaryAsksTheServerIn36BytesAndFillsTheStream) {
  TzeDataDictionary dictionary;
  FillDictionary(dictionary);
  const std::vector<uint8_t> form = StreamOf(dictionary);
  engine_.answer = [&](const FakeCommsEngine::Sent&, std::vector<uint8_t>& reply) {
    reply = form;
    return kResultOk;
  };
  rtl::TMemoryStream stream;
  // Three stale bytes are written first. The check at the end shows the reply fills the stream
  // from its start, not after them.
  stream.Write("old", 3);
  ASSERT_EQ(database_->GetDictionary("C:\\DADOS\\CLIENTES.ZED", stream, false), 0);
  ASSERT_EQ(engine_.sent.size(), 1u);
  EXPECT_EQ(engine_.sent[0].id, 0x513u);
  // The short field: a length byte (8 for "CLIENTES"), the characters, then zeros up to 32 bytes.
  const std::vector<uint8_t> expected = {0x0D, 0x0C, 0x0B, 0x0A, 8,   'C', 'L', 'I', 'E',
                                         'N',  'T',  'E',  'S',  0,   0,   0,   0,   0,
                                         0,    0,    0,    0,    0,   0,   0,   0,   0,
                                         0,    0,    0,    0,    0,   0,   0,   0,   0};
  EXPECT_EQ(engine_.sent[0].body, expected);
  EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + form.size()), form);
}

TEST_F(ClientDatabaseTest, GetDictionaryAnswersFromAnOpenCursorUnlessForced) {
  MakeServerCursors();
  FakeServerCursor* cursor = OpenServerCursor("CLIENTES");
  ASSERT_NE(cursor, nullptr);
  rtl::TMemoryStream stream;
  // A cursor whose dictionary has no fields yet is no answer.
  EXPECT_EQ(database_->GetDictionary("CLIENTES", stream, false), 0);
  // The empty cursor did not answer, so the server was asked once.
  EXPECT_EQ(engine_.SentWith(0x513).size(), 1u);
  FillDictionary(cursor->Dictionary());
  rtl::TMemoryStream fromCursor;
  // Lower case still finds the cursor opened as "CLIENTES". No new request goes out, and the
  // stream holds the cursor's dictionary.
  EXPECT_EQ(database_->GetDictionary("clientes", fromCursor, false), 0);
  EXPECT_EQ(engine_.SentWith(0x513).size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(fromCursor.Memory(), fromCursor.Memory() + fromCursor.Size()),
            StreamOf(cursor->Dictionary()));
  // Forcing skips the cursor and asks the server again.
  EXPECT_EQ(database_->GetDictionary("CLIENTES", stream, true), 0);
  EXPECT_EQ(engine_.SentWith(0x513).size(), 2u);
}

// The request names "CGPL001", the file's name without directory or extension, not the path's
// first 31 characters.
TEST_F(ClientDatabaseTest, GetDictionaryOfALongPathNamesTheTableAndFindsItsOpenCursor) {
  // 45 characters: the first 31 end inside the directory EMP001.
  const char* path = "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\CGPL001.ZED";
  rtl::TMemoryStream stream;
  ASSERT_EQ(database_->GetDictionary(path, stream, false), 0);
  ASSERT_EQ(engine_.SentWith(0x513).size(), 1u);
  EXPECT_EQ(engine_.SentWith(0x513)[0].body,
            Concat({kDbId, ShortField("CGPL001", 32)}));

  MakeServerCursors();
  FakeServerCursor* cursor = OpenServerCursor(path);
  ASSERT_NE(cursor, nullptr);
  FillDictionary(cursor->Dictionary());
  rtl::TMemoryStream fromCursor;
  // A cursor opened on the full path is found by that path, so no second request is sent.
  EXPECT_EQ(database_->GetDictionary(path, fromCursor, false), 0);
  EXPECT_EQ(engine_.SentWith(0x513).size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(fromCursor.Memory(), fromCursor.Memory() + fromCursor.Size()),
            StreamOf(cursor->Dictionary()));
}

TEST_F(ClientDatabaseTest, TransactionsBeginOnceAndEndByCommitOrRollBack) {
  // The 4-byte reply to a begin is the transaction id. The end request below must carry it back as
  // 55 00 00 00.
  engine_.answer = [](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
    if (r.id == kMsgBeginTransaction) reply = U32Bytes(0x55);
    return kResultOk;
  };
  void* transaction = nullptr;
  ASSERT_EQ(database_->BeginTran(0, transaction), 0);
  // The transaction handle handed back is the database itself.
  EXPECT_EQ(transaction, database_);
  EXPECT_EQ(database_->TransactionState(), 1u);
  EXPECT_EQ(database_->BeginTran(0, transaction), kResultTransactionActive);
  ASSERT_EQ(engine_.sent.size(), 1u);  // the second sent nothing
  EXPECT_EQ(engine_.sent[0].id, 0x400u);
  EXPECT_EQ(engine_.sent[0].body, (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A, 0}));

  struct Case {
    uint32_t endType;
    uint8_t commit;
  };
  // End types 0 and 1 send a commit byte of 1; end type 2 sends 0. On the first pass the
  // transaction begun above is still active, so the begin is refused. Later passes begin afresh,
  // because each end cleared the state.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 0}}) {
    engine_.sent.clear();
    ASSERT_EQ(database_->BeginTran(0, transaction), c.endType == 0 ? kResultTransactionActive : 0);
    ASSERT_EQ(database_->EndTran(transaction, c.endType), 0);
    EXPECT_EQ(engine_.SentWith(0x401).at(0).body,
              (std::vector<uint8_t>{0x55, 0, 0, 0, c.commit}));
    // After any end the state is back to 0 and the id to -1, whatever the end type.
    EXPECT_EQ(database_->TransactionState(), 0u);
    EXPECT_EQ(database_->TransactionId(), -1);
  }
}

// A begin the server refuses passes its code back unchanged and sets no transaction. The next
// begin is sent again rather than refused as active.
TEST_F(ClientDatabaseTest, ARefusedTransactionChangesNoState) {
  engine_.answer = [](const FakeCommsEngine::Sent&, std::vector<uint8_t>&) {
    return TzeResult{0x3C50};
  };
  void* transaction = nullptr;
  EXPECT_EQ(database_->BeginTran(0, transaction), 0x3C50);
  EXPECT_EQ(database_->TransactionState(), 0u);
  EXPECT_EQ(database_->BeginTran(0, transaction), 0x3C50);  // and may be tried again
}

// ----- Create table

// A BDE create-table descriptor of two fields and one index, built byte by byte.
struct CreateTableBytes {
  // Zeroed buffers laid out as the database reads them: two field descriptors, one index
  // descriptor and two check descriptors.
  std::vector<uint8_t> fields = std::vector<uint8_t>(2 * kFldDescSize, 0);
  std::vector<uint8_t> indexes = std::vector<uint8_t>(kIdxDescSize, 0);
  std::vector<uint8_t> checks = std::vector<uint8_t>(2 * kVchkDescSize, 0);

  CreateTableBytes() {
    // Field 1: CODIGO, INT32. Field 2: NOME, ZSTRING of 31.
    std::memcpy(fields.data() + 2, "CODIGO", 6);
    // Each field descriptor holds its name at offset 2, a type word at 34 and a length word at 44.
    // NOME also gets 31 at 38.
    StoreU16(fields.data() + 34, fldINT32);
    StoreU16(fields.data() + 44, 4);
    uint8_t* nome = fields.data() + kFldDescSize;
    std::memcpy(nome + 2, "NOME", 4);
    StoreU16(nome + 34, fldZSTRING);
    StoreU16(nome + 38, 31);
    StoreU16(nome + 44, 32);
    // Index BYCODE on field 1, unique 0, descending 0.
    std::memcpy(indexes.data(), "BYCODE", 6);
    // Key-field count at 341, key field numbers from 349 on. This number is 1-based: field 1 here
    // comes out as field 0 in the dictionary the test reads back.
    StoreU16(indexes.data() + 341, 1);
    StoreU16(indexes.data() + 349, 1);
    // Checks: field 2 not required, field 1 required.
    StoreU16(checks.data(), 2);
    StoreU16(checks.data() + kVchkDescSize, 1);
    StoreU16(checks.data() + kVchkDescSize + 2, 0xFFFF);
  }
  CRTblDesc Desc(const std::string& name) const {
    // The descriptor points into this object's vectors, so the object must stay alive while the
    // descriptor is used.
    return CRTblDesc{name, 2, fields.data(), 1, indexes.data(), 2, checks.data()};
  }
};

// The body's head is the database id, one byte that is 1 when CreateTable gets true, and the table
// name: 4 + 1 + 32 = 37 bytes. The dictionary stream follows.
TEST_F(ClientDatabaseTest, CreateTableSendsTheDictionaryOfTheDescriptor) {
  CreateTableBytes bytes;
  ASSERT_EQ(database_->CreateTable(true, bytes.Desc("C:\\DADOS\\CLIENTES.ZED")), 0);
  ASSERT_EQ(engine_.sent.size(), 1u);
  EXPECT_EQ(engine_.sent[0].id, 0x514u);
  const auto& body = engine_.sent[0].body;
  ASSERT_GT(body.size(), 37u);
  const std::vector<uint8_t> head = Concat({kDbId, {1}, ShortField("CLIENTES", 32)});
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 37), head);

  // The same table described directly: required CODIGO, optional NOME, an ascending index with
  // duplicates on field 0.
  TzeDataDictionary expected;
  FillDictionary(expected);
  rtl::TMemoryStream sent;
  sent.Write(body.data() + 37, static_cast<int64_t>(body.size() - 37));
  sent.SetPosition(0);
  TzeDataDictionary got;
  got.ReadFromStream(sent);
  ASSERT_EQ(got.FieldCount(), 2);
  EXPECT_TRUE(got.IsFieldRequired(0));
  EXPECT_FALSE(got.IsFieldRequired(1));
  // Indexes are looked up from 1: the only index is number 1.
  const TzeIndexDescriptor& index = got.GetIndexDescriptor(1);
  EXPECT_EQ(index.fieldNumbers[0], 0);
  EXPECT_TRUE(index.duplicates);
  EXPECT_TRUE(index.ascending);
  // The descriptor must turn into exactly the dictionary FillDictionary builds, byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 37, body.end()), StreamOf(expected));
}

// With 17 key fields the call throws before anything is sent, and LastError is kResultNoMemory.
TEST_F(ClientDatabaseTest, CreateTableRefusesMoreThan16KeyFieldsAndSendsNothing) {
  CreateTableBytes bytes;
  StoreU16(bytes.indexes.data() + 341, 17);
  // What lies beyond the 16 key-field words is not read as key fields.
  for (size_t i = 0; i < 16; ++i) StoreU16(bytes.indexes.data() + 349 + 2 * i, 1);
  EXPECT_THROW(database_->CreateTable(false, bytes.Desc("T")), EzeException);
  EXPECT_EQ(database_->LastError(), kResultNoMemory);
  EXPECT_TRUE(engine_.sent.empty());
}

// A null handle returns kResultInvalidHandle. A session handle raises error 776. An empty
// dictionary raises as well, and no case sends a request.
TEST_F(ClientDatabaseTest, CreateTableFromADictionaryChecksTheHandle) {
  TzeDataDictionary dictionary;
  FillDictionary(dictionary);
  EXPECT_EQ(ClientDatabaseCreateTable(nullptr, false, "T", dictionary), kResultInvalidHandle);
  try {
    ClientDatabaseCreateTable(session_.get(), false, "T", dictionary);
    FAIL() << "a session is not a database";
  } catch (const EzeClientException& e) {
    EXPECT_EQ(e.ErrorCode(), 776);
    EXPECT_EQ(e.Message(), "Function only applicable to ZovadEzare data components");
  }
  TzeDataDictionary empty;
  EXPECT_THROW(ClientDatabaseCreateTable(database_, false, "T", empty), EzeException);
  EXPECT_TRUE(engine_.sent.empty());
}

// ----- Cursors

TEST_F(ClientDatabaseTest, OpenTablePassesItsArgumentsToTheCursor) {
  // Arguments in order: index id 3, open mode 1, share mode 1, translate mode 2. The driver type
  // "ZE" and the tag name are not checked.
  MakeServerCursors();
  TttBaseTable* cursor = nullptr;
  ASSERT_EQ(database_->OpenTable("CLIENTES", "ZE", "BYCODE", "TAG", 3, 1, 1, 2, true, nullptr,
                                 cursor),
            0);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(lastArgs_.tableName, "CLIENTES");
  EXPECT_EQ(lastArgs_.indexName, "BYCODE");
  EXPECT_EQ(lastArgs_.indexId, 3);
  EXPECT_EQ(lastArgs_.openMode, 1u);
  EXPECT_EQ(lastArgs_.shareMode, 1u);
  EXPECT_EQ(lastArgs_.translateMode, 2u);
  uint16_t count = 0;
  EXPECT_EQ(database_->GetTableOpenCount("CLIENTES", nullptr, count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(ClientDatabaseTest, AFailedOpenTableLeavesNoCursorBehind) {
  MakeServerCursors(77, 0x2728);
  // Preset to a non-null value to show that a failed open clears the handle.
  TttBaseTable* cursor = reinterpret_cast<TttBaseTable*>(1);
  EXPECT_EQ(database_->OpenTable("NONE", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr,
                                 cursor),
            0x2728);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(database_->Cursors().Count(), 0);
  // Preset to 9 to show that the count is zeroed even when the table is unknown.
  uint16_t count = 9;
  EXPECT_EQ(database_->GetTableOpenCount("NONE", nullptr, count), kResultNoSuchTable);
  EXPECT_EQ(count, 0);

  MakeServerCursors(77, FakeServerCursor::kRaise);
  EXPECT_EQ(database_->OpenTable("BAD", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr,
                                 cursor),
            0x2103);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(database_->Cursors().Count(), 0);
}

// With no maker installed, every cursor kind answers kResultNotSupported, leaves the handle null
// and shows no message box.
TEST_F(ClientDatabaseTest, WithoutAMakerCursorsAreNotSupported) {
  TttBaseTable* cursor = nullptr;
  EXPECT_EQ(database_->OpenTable("T", nullptr, nullptr, nullptr, 0, 0, 0, 0, false, nullptr,
                                 cursor),
            kResultNotSupported);
  EXPECT_EQ(database_->OpenTableList(false, false, "*", cursor), kResultNotSupported);
  EXPECT_EQ(database_->OpenFileList("*", cursor), kResultNotSupported);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ClientDatabaseTest, ListCursorsAreHandedOutOpenOrFreed) {
  std::string asked;
  TzeResult openResult = kResultOk;
  // The maker receives the table name and the physical flag; the test joins them into `asked`.
  DatabaseCursorMakers().fieldList = [&](TZEClientDatabase& database, std::string_view table,
                                         bool physical) -> TttBaseTable* {
    asked = std::string(table) + (physical ? " physical" : "");
    TzeOpenTableArgs args;
    args.tableName = "FldList";
    return new FakeServerCursor(database, args, 0, openResult);
  };
  TttBaseTable* cursor = nullptr;
  EXPECT_EQ(database_->OpenFieldList("CLIENTES", nullptr, true, cursor), 0);
  EXPECT_EQ(asked, "CLIENTES physical");
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(cursor->IsOpen());
  openResult = 0x3C60;
  // A failed list open hands back null. Cursors() still counts 1, the cursor opened before, so the
  // failed one is not kept.
  EXPECT_EQ(database_->OpenFieldList("CLIENTES", nullptr, false, cursor), 0x3C60);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(database_->Cursors().Count(), 1);
}

TEST_F(ClientDatabaseTest, EmptyAndDeleteIndexNameTheCursorsServerId) {
  MakeServerCursors(0x44);
  FakeServerCursor* cursor = OpenServerCursor("CLIENTES");
  // With a cursor given, its server id 0x44 is sent and the name is left empty. The table stays
  // open.
  ASSERT_EQ(database_->EmptyTable(cursor, nullptr, nullptr), 0);
  EXPECT_EQ(engine_.SentWith(0x518).at(0).body,
            Concat({kDbId, U32Bytes(0x44), ShortField("", 32)}));
  EXPECT_TRUE(cursor->IsOpen());

  TzeDataDictionary fresh;
  fresh.AddField("ONLY", "", 8, 0, 0, false);
  const auto form = StreamOf(fresh);
  // The server refuses the delete with 0x3C70, but it answers a dictionary request with a
  // one-field dictionary.
  engine_.answer = [&](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
    if (r.id == kMsgGetDictionary) reply = form;
    return r.id == kMsgDeleteIndex ? TzeResult{0x3C70} : kResultOk;
  };
  FillDictionary(cursor->Dictionary());
  // The server's code comes back as the result and as LastError. The request carries cursor id,
  // table name, index name and the trailing 2 as a 4-byte word.
  EXPECT_EQ(database_->DeleteIndex(cursor, "CLIENTES", nullptr, "BYCODE", nullptr, 2), 0x3C70);
  EXPECT_EQ(database_->LastError(), 0x3C70);
  EXPECT_EQ(engine_.SentWith(0x51A).at(0).body,
            Concat({kDbId, U32Bytes(0x44), ShortField("CLIENTES", 32), ShortField("BYCODE", 32),
                    U32Bytes(2)}));
  // Whatever the answer, the open cursor reads its dictionary again.
  EXPECT_EQ(engine_.SentWith(0x513).size(), 1u);
  // The cursor now holds the server's one-field dictionary instead of FillDictionary's two fields.
  EXPECT_EQ(cursor->Dictionary().FieldCount(), 1);

  // Found by name when no cursor is given; a reply that cannot be read leaves it as it was.
  engine_.answer = [](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
    if (r.id == kMsgGetDictionary) reply = {1, 2, 3};
    return kResultOk;
  };
  EXPECT_EQ(database_->DeleteIndex(nullptr, "CLIENTES", nullptr, nullptr, nullptr, 5), 0);
  EXPECT_EQ(engine_.SentWith(0x51A).at(1).body,
            Concat({kDbId, U32Bytes(0), ShortField("CLIENTES", 32), ShortField("", 32),
                    U32Bytes(5)}));
  EXPECT_EQ(cursor->Dictionary().FieldCount(), 1);

  engine_.sent.clear();
  // An empty index name with a cursor is refused locally with kResultIndexReadOnly, and nothing is
  // sent.
  EXPECT_EQ(database_->DeleteIndex(cursor, "CLIENTES", nullptr, "", nullptr, 0),
            kResultIndexReadOnly);
  EXPECT_TRUE(engine_.sent.empty());
}

TEST_F(ClientDatabaseTest, AddIndexAndItsBuildStatus) {
  MakeServerCursors(0x21);
  FakeServerCursor* cursor = OpenServerCursor("CLIENTES");
  engine_.answer = [](const FakeCommsEngine::Sent& r, std::vector<uint8_t>& reply) {
    // The add request is answered with build key 0x99. A status request is answered with 33 bytes
    // only for that key; any other key gets 0x3C80.
    if (r.id == kMsgAddIndex) reply = U32Bytes(0x99);
    if (r.id == kMsgBuildStatus) {
      if (LoadU32(r.body.data()) != 0x99) return TzeResult{0x3C80};
      reply.assign(33, 0);
      reply[0] = 0x5A;
      reply[28] = 1;
      reply[32] = 1;
    }
    return kResultOk;
  };
  TzeIndexDescriptor index;
  index.name = "BYNAME";
  index.fieldCount = 1;
  index.fieldNumbers[0] = 1;
  uint32_t key = 0;
  ASSERT_EQ(ClientTableAddIndex(cursor, index, key), 0);
  EXPECT_EQ(key, 0x99u);
  const auto body = engine_.SentWith(0x519).at(0).body;
  // A 40-byte head (database id, cursor id 0x21, empty name) followed by 179 bytes of index
  // descriptor.
  ASSERT_EQ(body.size(), 219u);
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 40),
            Concat({kDbId, U32Bytes(0x21), ShortField("", 32)}));
  // The descriptor's own bytes: number 0, then the name as a short string at 4.
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 40, body.begin() + 51),
            (std::vector<uint8_t>{0, 0, 0, 0, 6, 'B', 'Y', 'N', 'A', 'M', 'E'}));
  EXPECT_EQ(LoadI32(body.data() + 40 + 108), 1);  // field count
  // Unlike the create-table descriptor, the key field number is sent as given: field 1 stays 1.
  EXPECT_EQ(LoadI32(body.data() + 40 + 112), 1);  // first key field, 0-based as given

  // A table that is not a server cursor is refused with kResultInvalidHandle.
  TzeEmptyTable plain(database_, "X", nullptr);
  EXPECT_EQ(ClientTableAddIndex(&plain, index, key), kResultInvalidHandle);

  bool finished = false;
  uint8_t status[32];
  // Filled with 0xAA so the test can see which bytes the call writes.
  std::memset(status, 0xAA, sizeof status);
  ASSERT_EQ(ClientSessionGetBuildStatus(session_.get(), 0x99, finished, status), 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(status[0], 0x5A);
  EXPECT_EQ(engine_.SentWith(0x303).at(0).body, U32Bytes(0x99));
  EXPECT_EQ(ClientSessionGetBuildStatus(session_.get(), 0x98, finished, status), 0x3C80);

  engine_.sent.clear();
  finished = false;
  // Key 0xFFFFFFFF is answered without a request: finished, with all 32 status bytes zero except
  // byte 28, which is 1.
  ASSERT_EQ(ClientSessionGetBuildStatus(session_.get(), 0xFFFFFFFF, finished, status), 0);
  EXPECT_TRUE(finished);
  std::vector<uint8_t> over(32, 0);
  over[28] = 1;
  EXPECT_EQ(std::vector<uint8_t>(status, status + 32), over);
  EXPECT_TRUE(engine_.sent.empty());

  // A null session returns kResultInvalidHandle, while a database handle given as a session
  // raises.
  EXPECT_EQ(ClientSessionGetBuildStatus(nullptr, 1, finished, status), kResultInvalidHandle);
  EXPECT_THROW(ClientSessionGetBuildStatus(database_, 1, finished, status), EzeClientException);
}

TEST_F(ClientDatabaseTest, AnUnknownBuildKeyIsNotFound) {
  // Every reply is 33 zero bytes; for key 5 the call answers kResultObjectNotFound.
  engine_.answer = [](const FakeCommsEngine::Sent&, std::vector<uint8_t>& reply) {
    reply.assign(33, 0);
    return kResultOk;
  };
  bool finished = false;
  uint8_t status[32] = {};
  EXPECT_EQ(ClientSessionGetBuildStatus(session_.get(), 5, finished, status),
            kResultObjectNotFound);
}

TEST_F(ClientDatabaseTest, WithoutACommsEngineEveryRequestAnswers2C07) {
  // No session, comms engine or owner collection. The object lives on the stack and ends with the
  // test.
  TZEClientDatabase lonely(nullptr, nullptr, {}, {}, 0, nullptr, 0, 0, nullptr, nullptr);
  void* transaction = nullptr;
  EXPECT_EQ(lonely.BeginTran(0, transaction), kResultUnknownNetworkError);
  EXPECT_EQ(lonely.DeleteTable("T", nullptr), kResultUnknownNetworkError);
  rtl::TMemoryStream stream;
  EXPECT_EQ(lonely.GetDictionary("T", stream, false), kResultUnknownNetworkError);
  // Setting the directory needs no server: null is refused, and a path is kept and read back as
  // the physical path.
  EXPECT_EQ(lonely.SetDirectory(nullptr), kResultInvalidHandle);
  EXPECT_EQ(lonely.SetDirectory("D:\\NEW"), 0);
  EXPECT_EQ(lonely.GetPhysicalPath(), "D:\\NEW");
}

}  // namespace
}  // namespace ze
