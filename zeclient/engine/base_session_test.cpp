// The base session and base database: what they answer without a server.
#include "zeclient/engine/base_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/files.h"
#include "platform/kernel/user.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/base_table.h"

namespace ze {
namespace {

// A cursor that answers EmptyTable, to show which cursor an operation ran on.
class EmptyingCursor : public TttBaseTable {
 public:
  // The file name defaults to "FILE" because FindCursor only picks cursors that have a file name.
  // Passing "" gives a cursor that is counted by table name but never found, as the nameless
  // cursor in DatabaseFindsItsCursors shows.
  EmptyingCursor(TttBapiListItem* database, std::string_view table, TttCollection* cursors,
                 std::string_view file = "FILE")
      : TttBaseTable(database, 0, 0, 0, 0, "", table, cursors) {
    SetFileName(file);
    // The cursor is opened here so a test can check that an operation on a caller's cursor leaves
    // it open.
    OpenCursor();
  }
  // Counts each call, so a test can tell which cursor the operation ran on. Answer stores
  // kResultOk and returns it.
  TzeResult EmptyTable() override {
    ++emptied;
    return Answer(kResultOk);
  }
  int emptied = 0;
};

// A database whose OpenTable makes an EmptyingCursor, and remembers how it was asked.
class OpeningDatabase : public TttBaseDatabase {
 public:
  using TttBaseDatabase::TttBaseDatabase;
  // Records each request as "table index id" followed by openMode, shareMode and translateMode run
  // together, then "u" when unidirectional. The mode digits have no separator, so "010" reads as
  // 0, 1, 0 only while each mode is one digit. A missing index name shows as "-".
  TzeResult OpenTable(const char* tableName, const char*, const char* indexName, const char*,
                      uint16_t indexId, uint32_t openMode, uint32_t shareMode,
                      uint32_t translateMode, bool unidirectional, const uint8_t*,
                      TttBaseTable*& cursor) override {
    opened.push_back(std::string(tableName) + " " + (indexName ? indexName : "-") + " " +
                     std::to_string(indexId) + " " + std::to_string(openMode) +
                     std::to_string(shareMode) + std::to_string(translateMode) +
                     (unidirectional ? "u" : ""));
    // The new cursor registers in this database's Cursors(), so the count there shows whether the
    // operation freed it afterwards.
    last = new EmptyingCursor(this, tableName, &Cursors());
    cursor = last;
    return Answer(kResultOk);
  }
  std::vector<std::string> opened;
  EmptyingCursor* last = nullptr;
};

// Builds one kFldDescSize option descriptor, zero-filled. It holds the name from byte 2, its value
// offset at byte 42 and its length at byte 44, both stored with StoreU16. A name must stay under
// 40 bytes to leave a zero before byte 42.
std::vector<uint8_t> OptionDesc(const std::string& name, uint16_t offset, uint16_t length) {
  std::vector<uint8_t> desc(kFldDescSize, 0);
  std::memcpy(desc.data() + 2, name.data(), name.size());
  StoreU16(desc.data() + 42, offset);
  StoreU16(desc.data() + 44, length);
  return desc;
}

// The headless message boxes record each box instead of showing it, so tests can check when a box
// appears and what it says.
class BaseSessionTest : public ::testing::Test {
 protected:
  forms::TScopedHeadlessMessageBoxes boxes_;
  // The collection sessions register in; the order of registration gives the session number.
  TttCollection sessions_;
};

TEST_F(BaseSessionTest, APathResolvesToAPathDatabaseWithoutAList) {
  TttBaseSession session(nullptr, "C:\\NET", "S", &sessions_);
  // Filled with 0xAA so any byte the call leaves unwritten would show up in the comparison.
  std::vector<uint8_t> desc(kDbDescSize, 0xAA);
  // A drive path, a bare file name with an extension and a UNC path all take the path route.
  for (const char* path : {"C:\\DATA", "DADOS.DB", "\\\\SRV\\X"}) {
    EXPECT_EQ(session.GetDatabaseDesc(path, desc), 0) << path;
    // Both the name and the type are "PATH", the path is the name as given, and the database type
    // is "STANDARD".
    EXPECT_EQ(ReadDbDesc(desc), (DBDesc{"PATH", "PATH", path, "STANDARD"}));
  }
  // Only a short string of the name reaches the path field.
  const std::string longPath = "C:\\" + std::string(300, 'D');
  // 3 + 300 = 303 characters go in, and only the first 255 reach the physical path.
  EXPECT_EQ(session.GetDatabaseDesc(longPath.c_str(), desc), 0);
  EXPECT_EQ(ReadDbDesc(desc).physicalPath, longPath.substr(0, 255));
  // Asking the base for its alias list would raise the unsupported box, so no box means the list
  // was never asked for.
  EXPECT_TRUE(boxes_.Boxes().empty());  // the alias list was never asked for
}

TEST_F(BaseSessionTest, DescriptionArgumentsAreChecked) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  std::vector<uint8_t> desc(kDbDescSize);
  // A missing or empty name is an unknown database. An empty span is a missing buffer, so it
  // answers invalid parameter instead.
  EXPECT_EQ(session.GetDatabaseDesc(nullptr, desc), kResultUnknownDatabase);
  EXPECT_EQ(session.GetDatabaseDesc("", desc), kResultUnknownDatabase);
  EXPECT_EQ(session.GetDatabaseDesc("C:\\X", {}), kResultInvalidParameter);
  TttBaseDatabase* database = nullptr;
  EXPECT_EQ(session.OpenDatabase(nullptr, nullptr, 0, 0, nullptr, 0, {}, {}, database),
            kResultUnknownDatabase);
}

TEST_F(BaseSessionTest, TheBaseHasNoAliasesAndSaysSo) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  std::vector<uint8_t> desc(kDbDescSize, 0xAA);
  // "GERAIS" is not a path, so it is looked up in the alias list. The base cannot open that list,
  // and the answer is unknown database, not the unsupported result.
  EXPECT_EQ(session.GetDatabaseDesc("GERAIS", desc), kResultUnknownDatabase);
  // The description was not found, so it is zero-filled over the 0xAA bytes.
  EXPECT_EQ(desc, std::vector<uint8_t>(kDbDescSize, 0));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "A BDE routine is not supported [TttBaseSession.OpenDatabaseList].");
  EXPECT_EQ(boxes_.Boxes()[0].caption, "ZovadEzare System Message");
}

TEST_F(BaseSessionTest, UnsupportedOperationsAnswer3001WithOrWithoutTheBox) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  // AddPassword and OpenDatabaseInternal raise the box. CfgPosition and GetLdName answer 0x3001
  // quietly, which is why two boxes are expected, in call order.
  EXPECT_EQ(session.AddPassword("x"), kResultNotSupported);
  EXPECT_EQ(session.CfgPosition(0, "x"), kResultNotSupported);
  EXPECT_EQ(session.GetLdName(nullptr, nullptr, nullptr), kResultNotSupported);
  TttBaseDatabase* database = nullptr;
  std::vector<uint8_t> desc(kDbDescSize);
  EXPECT_EQ(session.OpenDatabaseInternal(desc, 0, 0, nullptr, 0, {}, {}, database),
            kResultNotSupported);
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "A BDE routine is not supported [TttBaseSession.AddPassword].");
  EXPECT_EQ(boxes_.Boxes()[1].text,
            "A BDE routine is not supported [TttBaseSession.OpenDatabaseInternal].");
}

TEST_F(BaseSessionTest, ConfigurationRecords) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  // Starts at 7 to show that a miss resets the field count to 0.
  uint16_t count = 7;
  EXPECT_EQ(session.CfgGetRecord(0, "\\DRIVERS\\X", count, nullptr, nullptr),
            kResultRecordNotFound);
  EXPECT_EQ(count, 0);
  auto descs = OptionDesc("LEVEL", 0, 2);
  const uint8_t data[2] = {5, 0};
  EXPECT_EQ(session.CfgAddRecord(0, "\\DRIVERS\\X", 1, descs.data(), data), 0);
  // Paths compare without regard to case, so this names the record already kept. The add succeeds,
  // leaves that record as it was, and the collection still holds one.
  EXPECT_EQ(session.CfgAddRecord(0, "\\drivers\\x", 1, descs.data(), data), 0);  // known: kept
  EXPECT_EQ(session.CfgRecords().Count(), 1);
  std::vector<uint8_t> gotDescs(kFldDescSize);
  uint8_t gotData[2] = {};
  EXPECT_EQ(session.CfgGetRecord(0, "\\Drivers\\X", count, gotDescs.data(), gotData), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(gotDescs, descs);
  EXPECT_EQ(gotData[0], 5);
  const uint8_t changed[2] = {9, 0};
  EXPECT_EQ(session.CfgModifyRecord(0, "\\DRIVERS\\X", 1, descs.data(), changed), 0);
  // With no descriptor buffer, only the data is written; the 9 shows the modify took effect.
  EXPECT_EQ(session.CfgGetRecord(0, "\\DRIVERS\\X", count, nullptr, gotData), 0);
  EXPECT_EQ(gotData[0], 9);
  EXPECT_EQ(session.CfgModifyRecord(0, "\\NONE", 0, nullptr, nullptr), kResultRecordNotFound);
  EXPECT_EQ(session.CfgDropRecord(0, "\\DRIVERS\\X"), 0);
  // Dropping removes the record, so a second drop of the same path is not found.
  EXPECT_EQ(session.CfgDropRecord(0, "\\DRIVERS\\X"), kResultRecordNotFound);
  // A missing path is a parameter error, not "not found".
  EXPECT_EQ(session.CfgAddRecord(0, nullptr, 0, nullptr, nullptr), kResultInvalidParameter);
  EXPECT_EQ(session.CfgDropRecord(0, nullptr), kResultInvalidParameter);
}

TEST_F(BaseSessionTest, SessionInformationCountsDatabasesAndTheirCursors) {
  TttBaseSession first(nullptr, "C:\\NET", "FIRST", &sessions_);
  // Registered second in sessions_, after `first`, this session reports number 1.
  TttBaseSession session(nullptr, "C:\\NET", "SECOND", &sessions_);
  // Each database registers in the session's Databases() collection, which owns it.
  auto* one = new TttBaseDatabase(&session, {}, 0, {}, nullptr, 0, 0, nullptr,
                                  &session.Databases());
  auto* two = new TttBaseDatabase(&session, {}, 0, {}, nullptr, 0, 0, nullptr,
                                  &session.Databases());
  // Cursors register in their database, giving 2 databases and 1 + 2 = 3 cursors for the session
  // information.
  new TzeEmptyTable(one, "A", &one->Cursors());
  new TzeEmptyTable(two, "B", &two->Cursors());
  new TzeEmptyTable(two, "C", &two->Cursors());
  session.SetLockRetry(-3);
  session.SetPrivateDir("C:\\PRIV");
  std::vector<uint8_t> info(kSesInfoSize, 0xAA);
  ASSERT_EQ(session.GetSesInfo(info), 0);
  // The fields are the session number 1, the name, 2 databases, 3 cursors, the lock wait -3 set
  // above, and the network and private directories.
  EXPECT_EQ(ReadSesInfo(info), (SESInfo{1, "SECOND", 2, 3, -3, "C:\\NET", "C:\\PRIV"}));

  std::vector<uint8_t> client(kClientInfoSize, 0xAA);
  ASSERT_EQ(session.GetClientInfo(client), 0);
  EXPECT_EQ(ReadClientInfo(client), (CLIENTInfo{"", 2, "C:\\NET", ""}));
  std::vector<uint8_t> sys(kSysInfoSize, 0xAA);
  ASSERT_EQ(session.GetSysInfo(sys), 0);
  // Both sessions in sessions_ are counted.
  EXPECT_EQ(ReadSysInfoSessions(sys), 2);
  // 100 bytes are shorter than the record, so the span counts as a missing buffer.
  EXPECT_EQ(session.GetSesInfo(std::span<uint8_t>(info).first(100)), kResultInvalidParameter);
}

TEST_F(BaseSessionTest, TableOpenCountSumsTheCursorsOfEveryDatabase) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  uint16_t count = 99;
  // With no databases the answer is kResultNoSuchTable, and the count is still cleared from 99.
  EXPECT_EQ(session.GetTableOpenCount(&session, "CLIENTES", nullptr, count), kResultNoSuchTable);
  EXPECT_EQ(count, 0);
  auto* one = new TttBaseDatabase(&session, {}, 0, {}, nullptr, 0, 0, nullptr,
                                  &session.Databases());
  auto* two = new TttBaseDatabase(&session, {}, 0, {}, nullptr, 0, 0, nullptr,
                                  &session.Databases());
  // Open only in the second database: the first one's "not here" is not the answer.
  new TzeEmptyTable(one, "OUTRA", &one->Cursors());
  new TzeEmptyTable(two, "Clientes", &two->Cursors());
  // The first database has no cursor on CLIENTES, but that answer is not returned because the
  // second has one. The name matches without regard to case.
  EXPECT_EQ(session.GetTableOpenCount(&session, "CLIENTES", nullptr, count), 0);
  EXPECT_EQ(count, 1);
  new TzeEmptyTable(one, "CLIENTES", &one->Cursors());
  new TzeEmptyTable(one, "clientes", &one->Cursors());
  // Two cursors in the first database plus one in the second make 3.
  EXPECT_EQ(session.GetTableOpenCount(&session, "CLIENTES", nullptr, count), 0);
  EXPECT_EQ(count, 3);
  // Open nowhere.
  EXPECT_EQ(session.GetTableOpenCount(&session, "FORNECEDORES", nullptr, count),
            kResultNoSuchTable);
  EXPECT_EQ(count, 0);
  // Only the handle's presence is tested; a null handle is invalid.
  EXPECT_EQ(session.GetTableOpenCount(nullptr, "CLIENTES", nullptr, count),
            kResultInvalidHandle);
}

TEST_F(BaseSessionTest, TextIntoCallerBuffersKeepsWithinTheirSize) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  // The current directory: a buffer of n bytes gets n - 1 characters and the #0, no more.
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  uint16_t length = 0;
  // With 5 bytes of room, 4 characters and the #0 are written. length still reports the whole
  // directory plus 1, and byte 5 keeps its 'X'.
  ASSERT_EQ(session.GetProp(kSessionPropCurrentDir, buffer, 5, length), 0);
  const std::string directory = win::GetCurrentDir();
  EXPECT_EQ(length, directory.size() + 1);
  EXPECT_EQ(std::string(buffer), directory.substr(0, 4));
  EXPECT_EQ(buffer[5], 'X');
  // The user name, likewise.
  std::memset(buffer, 'X', sizeof buffer);
  // 3 bytes give 2 characters and the #0.
  ASSERT_EQ(session.GetNetUserName(buffer, 3), 0);
  EXPECT_EQ(std::string(buffer), win::LoginUserName().substr(0, 2));
  EXPECT_EQ(buffer[3], 'X');
  EXPECT_EQ(session.GetNetUserName(nullptr, 10), kResultInvalidHandle);
  std::memset(buffer, 'X', sizeof buffer);
  // An 8-byte buffer holds the first 7 characters of the driver name and the #0.
  session.GetDriverName(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "DorodUz");
  std::memset(buffer, 'X', sizeof buffer);
  bool loss = false;
  // length 4 includes the #0, so "ABC" is copied and byte 4 is left alone.
  ASSERT_EQ(session.AnsiToNative(nullptr, buffer, "ABCDEFGH", 4, loss), 0);
  EXPECT_STREQ(buffer, "ABC");
  EXPECT_EQ(buffer[4], 'X');
}

TEST_F(BaseSessionTest, PropertiesFormatsAndSmallAnswers) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  uint8_t value[4] = {};
  uint16_t length = 0;
  // The value is kept as given, and GetProp returns its 4 bytes with length 4.
  EXPECT_EQ(session.SetProp(kSessionPropValue2, 0x11223344), 0);
  EXPECT_EQ(session.GetProp(kSessionPropValue2, value, 4, length), 0);
  EXPECT_EQ(LoadU32(value), 0x11223344u);
  EXPECT_EQ(length, 4);
  // The other kept value was never set and reads as its initial 0.
  EXPECT_EQ(session.GetProp(kSessionPropValue1, value, 4, length), 0);
  EXPECT_EQ(LoadU32(value), 0u);
  // An unknown property id is unsupported.
  EXPECT_EQ(session.GetProp(0x99, value, 4, length), kResultNotSupported);

  const std::vector<uint8_t> date = {'/', 0, 0, 0, 1, 1, 0, 1, 1};
  // The comparison with the 9-byte `date` below means kDateFormatSize is 9. The format starts all
  // zero until one is set.
  std::vector<uint8_t> got(kDateFormatSize, 0xAA);
  EXPECT_EQ(session.GetDateFormat(got), 0);
  EXPECT_EQ(got, std::vector<uint8_t>(kDateFormatSize, 0));
  EXPECT_EQ(session.SetDateFormat(date), 0);
  EXPECT_EQ(session.GetDateFormat(got), 0);
  EXPECT_EQ(got, date);

  EXPECT_EQ(session.CheckRefresh(), 0);
  // GetErrorEntry answers entry 1 from the thread's last result set here, and every other entry
  // with 0.
  SetThreadLastResult(0x2728);
  uint32_t native = 5;
  char context[4] = "ctx";
  EXPECT_EQ(session.GetErrorEntry(1, &native, context), 0x2728);
  EXPECT_EQ(session.GetErrorEntry(2, &native, context), 0);
  // The native error and context were cleared by the calls, overwriting the 5 and "ctx" set
  // before.
  EXPECT_EQ(native, 0u);
  EXPECT_STREQ(context, "");

  TttBaseTable* list = nullptr;
  // The base gives an empty list cursor named "DriverList", kept in ListCursors(); its first read
  // is already at the end.
  EXPECT_EQ(session.OpenDriverList(list), 0);
  EXPECT_EQ(list->GetTableName(), "DriverList");
  EXPECT_EQ(list->GetNextRecord(kNoLock, nullptr, nullptr), kResultEof);
  EXPECT_EQ(session.ListCursors().Count(), 1);
  // Set to a non-null value so the test can see GetLdObj write nullptr.
  void* driver = reinterpret_cast<void*>(1);
  EXPECT_EQ(session.GetLdObj(nullptr, driver), 0);
  EXPECT_EQ(driver, nullptr);
}

TEST_F(BaseSessionTest, CloseDatabaseFreesIt) {
  TttBaseSession session(nullptr, nullptr, nullptr, nullptr);
  TttBaseDatabase* database = new TttBaseDatabase(&session, {}, 0, {}, nullptr, 0, 0, nullptr,
                                                  &session.Databases());
  // Frees the database, clears the caller's pointer and removes it from the collection; the
  // cleared pointer is then rejected as an invalid handle.
  EXPECT_EQ(session.CloseDatabase(database), 0);
  EXPECT_EQ(database, nullptr);
  EXPECT_EQ(session.Databases().Count(), 0);
  EXPECT_EQ(session.CloseDatabase(database), kResultInvalidHandle);
}

// ----- The base database

TEST_F(BaseSessionTest, DatabaseDescriptionPasswordAndOptions) {
  // Without a description the type defaults to "STANDARD" and the path is empty; the seventh
  // argument is the share mode.
  TttBaseDatabase plain(nullptr, {}, 0, {}, nullptr, 0, 1, nullptr, nullptr);
  EXPECT_EQ(plain.GetDbType(), "STANDARD");
  EXPECT_EQ(plain.GetPhysicalPath(), "");
  EXPECT_EQ(plain.ShareMode(), 1u);

  // "user name" in any case names the database; the value is read within its length and the
  // values block, at most 31 characters.
  auto descs = OptionDesc("OTHER", 0, 5);
  // The values block holds 6 'x' and then 40 'N' (46 bytes). The user name's length 50 runs past
  // the block's end, so 40 'N' are read and cut to 31.
  const auto user = OptionDesc("user name", 6, 50);
  descs.insert(descs.end(), user.begin(), user.end());
  std::vector<uint8_t> values(6, 'x');
  const std::string name(40, 'N');
  values.insert(values.end(), name.begin(), name.end());
  std::vector<uint8_t> desc(kDbDescSize, 0);
  WriteDbDesc(DBDesc{"ALIAS", "T", "C:\\P", "DorodUzu"}, desc);
  // The description's physical path and type are kept. The 40-character password is cut to 31.
  TttBaseDatabase named(nullptr, values, 2, descs, std::string(40, 'p').c_str(), 0, 0,
                        desc.data(), nullptr);
  EXPECT_EQ(GetZText(named.GetDBDesc(), 0, 32), std::string(31, 'N'));
  EXPECT_EQ(named.GetPhysicalPath(), "C:\\P");
  EXPECT_EQ(named.GetDbType(), "DorodUzu");
  EXPECT_EQ(named.GetPassword(), std::string(31, 'p'));
  // An option count beyond the descriptors given reads only what is there.
  TttBaseDatabase bounded(nullptr, values, 9, descs, nullptr, 0, 0, nullptr, nullptr);
  EXPECT_EQ(GetZText(bounded.GetDBDesc(), 0, 32), std::string(31, 'N'));

  std::string value;
  // Cut to 10 bytes, the block leaves only bytes 6 to 9 for the value at offset 6: four 'N'.
  EXPECT_TRUE(FindOptionValue("USER NAME", 2, descs, std::span<const uint8_t>(values).first(10),
                              100, value));
  EXPECT_EQ(value, "NNNN");  // the values block ends there
  // No descriptor has that name, so the lookup returns false.
  EXPECT_FALSE(FindOptionValue("ZEPATH", 2, descs, values, 100, value));
}

TEST_F(BaseSessionTest, DatabasePropertiesAndDirectory) {
  TttBaseDatabase database(nullptr, {}, 0, {}, nullptr, 0, 0, nullptr, nullptr);
  uint8_t value[16];
  std::memset(value, 'X', sizeof value);
  uint16_t length = 0;
  EXPECT_EQ(database.GetProp(0x50000, value, 2, length), 0);
  EXPECT_EQ(LoadU16(value), 22);
  EXPECT_EQ(length, 2);
  std::memset(value, 'X', sizeof value);
  // "STANDARD" is 8 characters: 4 bytes hold "STA" and the #0, while length reports 8 + 1 = 9.
  EXPECT_EQ(database.GetProp(0x50002, value, 4, length), 0);  // "STANDARD" in 4 bytes
  EXPECT_STREQ(reinterpret_cast<char*>(value), "STA");
  EXPECT_EQ(value[4], 'X');
  EXPECT_EQ(length, 9);
  EXPECT_EQ(database.SetPropCheck(0x2, true), kResultNotSupported);
  EXPECT_EQ(database.SetPropCheck(0x2, false), 0);
  EXPECT_EQ(database.SetPropCheck(0x7, true), 0);

  const std::string longPath = "C:\\" + std::string(300, 'd');
  // The directory is kept to its first 260 characters, so 303 in give 260 back.
  EXPECT_EQ(database.SetDirectory(longPath.c_str()), 0);
  char directory[300];
  EXPECT_EQ(database.GetDirectory(false, directory, sizeof directory), 0);
  EXPECT_EQ(std::string(directory), longPath.substr(0, 260));

  std::vector<uint8_t> info(kTranInfoSize, 0xAA);
  // The transaction information comes back zeroed over the 0xAA bytes; an empty span is a
  // parameter error.
  EXPECT_EQ(database.GetTranInfo(nullptr, info), 0);
  EXPECT_EQ(ReadTranInfo(info), XInfo{});
  EXPECT_EQ(database.GetTranInfo(nullptr, {}), kResultInvalidParameter);
}

TEST_F(BaseSessionTest, DatabaseFindsItsCursors) {
  TttBaseDatabase database(nullptr, {}, 0, {}, nullptr, 0, 0, nullptr, nullptr);
  TttBaseTable* cursor = nullptr;
  // With no cursors yet, the lookup answers invalid parameter rather than no such table.
  EXPECT_EQ(database.FindCursor("X", cursor), kResultInvalidParameter);
  auto* nameless = new EmptyingCursor(&database, "CLIENTES", &database.Cursors(), "");
  auto* clientes = new EmptyingCursor(&database, "CLIENTES", &database.Cursors(),
                                      "C:\\DADOS\\CLIENTES.ZED");
  auto* outra = new EmptyingCursor(&database, "OUTRA", &database.Cursors(), "C:\\DADOS\\O.ZED");
  // Table names match without regard to case, and the nameless cursor is passed over for the first
  // cursor with a file name.
  EXPECT_EQ(database.FindCursor("clientes", cursor), 0);
  EXPECT_EQ(cursor, clientes);  // the first with a file name
  // A file name matches too, also without regard to case. The path without its extension matches
  // neither, so it is not found below.
  EXPECT_EQ(database.FindCursor("c:\\dados\\o.zed", cursor), 0);
  EXPECT_EQ(cursor, outra);
  EXPECT_EQ(database.FindCursor("C:\\DADOS\\OUTRA", cursor), kResultNoSuchTable);
  // A name followed by ';' and more text still finds OUTRA.
  EXPECT_EQ(database.GetCursorForTable("OUTRA;EXTRA", cursor), 0);
  EXPECT_EQ(cursor, outra);
  EXPECT_EQ(database.FindCursor("", cursor), kResultInvalidParameter);

  uint16_t count = 0;
  // Counting needs no file name, so the nameless cursor and the named one make 2.
  EXPECT_EQ(database.GetTableOpenCount("Clientes", nullptr, count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(database.GetTableOpenCount("NONE", nullptr, count), kResultNoSuchTable);
  EXPECT_EQ(count, 0);
  // Names are compared in their first 31 characters.
  new EmptyingCursor(&database, std::string(31, 'L') + "ONE", &database.Cursors());
  // Both names agree in their first 31 characters without regard to case, so the different endings
  // are not compared and the count is 1.
  EXPECT_EQ(database.GetTableOpenCount((std::string(31, 'l') + "TWO").c_str(), nullptr, count),
            0);
  EXPECT_EQ(count, 1);
  (void)nameless;
}

TEST_F(BaseSessionTest, TableOperationsRunOnTheCallersCursorOrOneOpenedForThem) {
  OpeningDatabase database(nullptr, {}, 0, {}, nullptr, 0, 0, nullptr, nullptr);
  auto* mine = new EmptyingCursor(&database, "MINE", &database.Cursors());
  // The given cursor is used and the table name is ignored; no table is opened.
  EXPECT_EQ(database.EmptyTable(mine, "IGNORED", nullptr), 0);
  EXPECT_EQ(mine->emptied, 1);
  EXPECT_TRUE(mine->IsOpen());  // the caller's cursor stays open
  EXPECT_TRUE(database.opened.empty());

  // Without a cursor one is opened and then freed, leaving only `mine` in the collection.
  EXPECT_EQ(database.EmptyTable(nullptr, "OTHER", nullptr), 0);
  // Read-write, exclusive, translate mode 0, one direction; freed after the operation.
  EXPECT_EQ(database.opened, (std::vector<std::string>{"OTHER - 0 010u"}));
  EXPECT_EQ(database.Cursors().Count(), 1);

  std::vector<uint8_t> index(kIdxDescSize, 0);
  // The index id read from the descriptor, 7, is passed to OpenTable before the base answers
  // unsupported.
  StoreU16(index.data() + kIdxIdOffset, 7);
  EXPECT_EQ(database.AddIndex(nullptr, "T", nullptr, index, nullptr), kResultNotSupported);
  // The index name and id 3 reach OpenTable, as opened[2] shows.
  EXPECT_EQ(database.DeleteIndex(nullptr, "T", nullptr, "BYNAME", nullptr, 3),
            kResultNotSupported);
  EXPECT_EQ(database.opened.at(1), "T - 7 010u");
  EXPECT_EQ(database.opened.at(2), "T BYNAME 3 010u");
  // Neither a cursor nor a table name: nothing is opened, and the collection keeps its single
  // cursor.
  EXPECT_EQ(database.EmptyTable(nullptr, nullptr, nullptr), kResultInvalidParameter);
  EXPECT_EQ(database.Cursors().Count(), 1);
}

}  // namespace
}  // namespace ze
