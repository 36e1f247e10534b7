// The client table over a comms engine without a server: the bytes of its requests, written out
// by hand from the request layouts; what it makes of the replies; and what it answers itself.
#include "zeclient/engine/client_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/forms/screen.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/client_table_testing.h"
#include "zeclient/engine/database_list_table.h"

namespace ze {
namespace {

using testing::ClientTableRig;
using testing::Concat;
using testing::FakeCommsEngine;
using testing::kAccountsCursorId;
using testing::kAccountsRecordSize;
using testing::ShortField;
using testing::U32Bytes;

using Bytes = std::vector<uint8_t>;

// Tests TZEClientTable against a FakeCommsEngine held by ClientTableRig, with no server behind it.
// Each test queues replies per message id through Reply or an answers callback, calls one table
// method, then checks the request bodies the fake recorded and what the table made of the reply.
// Expected bodies are assembled with Concat from U32Bytes and ShortField pieces, so every
// expectation spells out a request layout byte by byte. The tests expect the fake's sent list to
// be empty straight after Open, so only the traffic of the call under test is checked. kCursorId
// holds the four bytes of kAccountsCursorId, the server cursor id that most requests begin with.
const Bytes kCursorId = U32Bytes(kAccountsCursorId);

class ClientTableTest : public ::testing::Test {
 protected:
  // The table is owned by the rig; 0 is the mode most tests use, and the field tests pass
  // kTranslateLogical.
  TZEClientTable& Open(uint32_t translateMode = 0) { return rig_.OpenAccounts(translateMode); }
  // Returns a reference to last_, so a second call to Only overwrites what an earlier reference
  // sees; later expectations read last_ directly for that reason.
  const FakeCommsEngine::Sent& Only(uint32_t id) {
    const auto sent = rig_.comms.SentWith(id);
    EXPECT_EQ(sent.size(), 1u) << "request " << std::hex << id;
    // SentWith returns a local copy, so the request is kept in the fixture rather than returned
    // from a temporary; on a miss an empty Sent is kept after the failed count check.
    last_ = sent.empty() ? FakeCommsEngine::Sent{} : sent.back();
    return last_;
  }

  ClientTableRig rig_;
  FakeCommsEngine::Sent last_;
};

// ----- Opening

TEST_F(ClientTableTest, OpenCursorSendsTheBareTableNameAndTakesItsCursorFromTheReply) {
  // Queues the replies an accounts open needs, so OpenCursor below finds its dictionary and cursor
  // id.
  rig_.ServeAccounts(1);
  // Index id 1 and index name BYCODE are given here; the path carries a directory, an extension
  // and a 32-character name, which the request must cut down.
  auto* table = new TZEClientTable(rig_.database, &rig_.comms, 0, 0, 0, 1, "BYCODE",
                                   "C:\\DADOS\\ACCOUNTS_OF_THE_COMPANY_AND_MORE.ZED",
                                   &rig_.database->Cursors());
  // The request is 4 + 32 + 32 + 4 + 1 + 1 = 74 bytes. The 32-character name loses its directory
  // and ".ZED" and keeps 31 characters, leaving room for a terminator in its 32-byte field.
  ASSERT_EQ(table->OpenCursor(), kResultOk);
  // 0 database id; 4 table; 36 index name; 68 index id; 72 read-write; 73 shared.
  EXPECT_EQ(Only(kMsgOpenCursor).body, Concat({U32Bytes(7),
                                               ShortField("ACCOUNTS_OF_THE_COMPANY_AND_MOR", 32),
                                               ShortField("BYCODE", 32),
                                               U32Bytes(1),
                                               {0x01, 0x01}}));
  EXPECT_EQ(last_.body.size(), 74u);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_EQ(table->ServerCursorId(), kAccountsCursorId);
  EXPECT_EQ(table->IndexId(), 1);
  EXPECT_EQ(table->GetIndexName(), "BYCODE");
  // After the open the file name reported is the bare table name, not the path passed in.
  EXPECT_EQ(table->GetFileName(), table->GetTableName());
  EXPECT_EQ(table->FieldDescs().Count(), 6);
}

// The refused open returns the server's code unchanged, not a code of the table's own.
TEST_F(ClientTableTest, OpenModesBecomeTheirFlagsAndARefusedOpenLeavesNoCursor) {
  rig_.Reply(kMsgOpenCursor, 0x2728);
  // Read-only (1) and exclusive (1) send 0 and 0.
  TZEClientTable table(rig_.database, &rig_.comms, 0, 1, 1, 0, "", "ACCOUNTS", nullptr);
  EXPECT_EQ(table.OpenCursor(), 0x2728);
  EXPECT_EQ(Only(kMsgOpenCursor).body[72], 0);
  EXPECT_EQ(last_.body[73], 0);
  EXPECT_EQ(table.ServerCursorId(), kNoServerId);
  EXPECT_FALSE(table.IsOpen());
  // With no cursor taken from the reply, closing is refused locally as an invalid handle.
  EXPECT_EQ(table.CloseCursor(), kResultInvalidHandle);
}

// The reply names a cursor id but the three bytes after it do not form a dictionary, so the table
// must close the cursor the server already opened.
TEST_F(ClientTableTest, AnOpenReplyThatCannotBeReadClosesTheServersCursor) {
  rig_.Reply(kMsgOpenCursor, kResultOk, Concat({kCursorId, {0x01, 0x02, 0x03}}));
  TZEClientTable table(rig_.database, &rig_.comms, 0, 0, 0, 0, "", "ACCOUNTS", nullptr);
  // The test expects the code 0x2103 for a reply the table could not read, and a close request
  // carrying only the cursor id.
  EXPECT_EQ(table.OpenCursor(), 0x2103);
  EXPECT_EQ(Only(kMsgCloseCursor).body, kCursorId);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_EQ(table.ServerCursorId(), kNoServerId);
}

TEST_F(ClientTableTest, AnOpenReplyWithAFieldLongerThanItsTypeIsRefused) {
  // Builds one string piece of the dictionary: a byte 6, a one-byte length, then the characters
  // with no terminator.
  const auto text = [](const std::string& s) {
    Bytes out{6, static_cast<uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  // One memo field (type 19, a 4-byte BLOB number) that claims 12 bytes: a copy of its number
  // into a 4-byte handle would run over.
  const Bytes dictionary = Concat({{8, 2, 1}, text("Data/DataDict File"), text("ZED"),
                                   {3, 0x00, 0x10, 2, 0, 2, 1}, text("NOTES"), text(""),
                                   {2, 0, 2, 0, 2, 0, 2, 12, 2, 19, 8, 8, 2, 12, 2, 1}});
  // The cursor id comes first in the open reply, then the dictionary, then four more bytes.
  rig_.Reply(kMsgOpenCursor, kResultOk, Concat({kCursorId, dictionary, U32Bytes(0)}));
  TZEClientTable table(rig_.database, &rig_.comms, 0, 0, 0, 0, "", "ACCOUNTS", nullptr);
  EXPECT_EQ(table.OpenCursor(), 0x2103);
  EXPECT_EQ(Only(kMsgCloseCursor).body, kCursorId);
  EXPECT_FALSE(table.IsOpen());
  // The same form with the length its type stores opens.
  Bytes sound = dictionary;
  // Guards the index arithmetic: if the byte table above changes, this fails instead of the next
  // lines patching the wrong byte.
  ASSERT_EQ(sound[sound.size() - 9], 12);
  // The field now claims the 4 bytes a BLOB number takes, so the copy into the handle fits.
  sound[sound.size() - 9] = 4;
  sound[sound.size() - 3] = 4;  // the record length
  rig_.Reply(kMsgOpenCursor, kResultOk, Concat({kCursorId, sound, U32Bytes(0)}));
  // A second table reads the patched reply; the refusal above must not have left state that blocks
  // this open.
  TZEClientTable fits(rig_.database, &rig_.comms, 0, 0, 0, 0, "", "ACCOUNTS", nullptr);
  EXPECT_EQ(fits.OpenCursor(), kResultOk);
  fits.CloseCursor();
}

// A failed close returns the server's code and keeps the cursor open, so the caller can try again;
// only a successful close forgets it, after which a third close is refused locally.
TEST_F(ClientTableTest, ClosingSendsTheCursorIdAndAFailedCloseStaysOpen) {
  TZEClientTable& table = Open();
  rig_.Reply(kMsgCloseCursor, 0x3C0A);
  EXPECT_EQ(table.CloseCursor(), 0x3C0A);
  EXPECT_TRUE(table.IsOpen());
  rig_.Reply(kMsgCloseCursor, kResultOk);
  EXPECT_EQ(table.CloseCursor(), kResultOk);
  EXPECT_EQ(rig_.comms.SentWith(kMsgCloseCursor).back().body, kCursorId);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_EQ(table.CloseCursor(), kResultInvalidHandle);
}

// ----- Sizes and properties

TEST_F(ClientTableTest, BookmarkIsTheKeyLengthAnd20AndARecordBufferIsThePhysicalRecord) {
  // BYCODE's key is 10 bytes, and the bookmark is that key plus 20: 10 + 20 = 30.
  TZEClientTable& table = Open(kTranslateLogical);
  EXPECT_EQ(table.GetBookmarkSize(), 30u);  // BYCODE: a 9-byte field and its null flags
  std::array<uint8_t, 30> bookmark{};
  table.GetBookMark(bookmark.data());
  // GetBookMark sends the size it expects back, so the server knows how much to write.
  EXPECT_EQ(Only(kMsgGetBookMark).body, Concat({kCursorId, U32Bytes(30)}));

  std::array<uint8_t, kCurPropsSize> props{};
  ASSERT_EQ(table.GetCursorProps(props), kResultOk);
  const CURProps p = ReadCurProps(props);
  EXPECT_EQ(p.tableName, "ACCOUNTS");
  EXPECT_EQ(p.tableType, "ZE");
  EXPECT_EQ(p.fields, 6);
  // Logical: CODE 8 + NAME 20 + BALANCE 8 + NOTES 4 + OPENED 4 + REMARKS (a BLOB) 4.
  EXPECT_EQ(p.recordSize, 48);
  // recordSize is the logical size while recordBufferSize is the physical record, which is why
  // fetch buffers are sized kAccountsRecordSize.
  EXPECT_EQ(p.recordBufferSize, kAccountsRecordSize);
  EXPECT_EQ(p.keySize, 10);
  EXPECT_EQ(p.indexes, 2);
  EXPECT_EQ(p.validityChecks, 1);
  EXPECT_EQ(p.bookmarkSize, 30);
  EXPECT_EQ(p.translateMode, kTranslateLogical);
  EXPECT_EQ(p.rights, 255);
  EXPECT_EQ(LoadI16(props.data() + 311), -1);
}

// Number 0 is the current index; numbers from 1 count the dictionary's indexes, with the
// sequential index first, so 2 is BYCODE again and 3 is past the end.
TEST_F(ClientTableTest, IndexDescriptorsCountFromOneWithZeroForTheCurrentIndex) {
  TZEClientTable& table = Open();
  std::array<uint8_t, kIdxDescSize> desc{};
  struct Case {
    uint16_t number;
    TzeResult result;
    std::string name;
  };
  for (const Case& c : {Case{0, kResultOk, "BYCODE"}, Case{1, kResultOk, "Seq. Access Index"},
                        Case{2, kResultOk, "BYCODE"}, Case{3, kResultNoSuchIndex, ""}}) {
    // Filling with 0xAA before each call shows that a failed lookup clears the descriptor: case 3
    // must read an empty name, not leftover bytes.
    desc.fill(0xAA);
    EXPECT_EQ(table.GetIndexDesc(c.number, desc), c.result) << c.number;
    EXPECT_EQ(ReadIdxDesc(desc).name, c.name) << c.number;
  }
  // Every index, the sequential one included, and no slot left failing.
  std::vector<uint8_t> all(2 * kIdxDescSize);
  EXPECT_EQ(table.GetIndexDescs(all), kResultOk);
  EXPECT_EQ(ReadIdxDesc(std::span(all).subspan(kIdxDescSize)).name, "BYCODE");
  EXPECT_TRUE(rig_.comms.sent.empty());
}

TEST_F(ClientTableTest, ValidityDescriptorsAreTheRequiredFields) {
  TZEClientTable& table = Open();
  std::array<uint8_t, kVchkDescSize> desc{};
  // Check numbers start at 1; the props above report one check, so 2 is not found.
  ASSERT_EQ(table.GetVchkDesc(1, desc), kResultOk);
  EXPECT_EQ(LoadU16(desc.data()), 2);
  EXPECT_EQ(LoadU16(desc.data() + 2), 0xFFFF);
  EXPECT_EQ(table.GetVchkDesc(2, desc), kResultObjectNotFound);
}

// ----- Fetching

TEST_F(ClientTableTest, FetchesCarryTheirSizesAndLockAndFillTheWholePhysicalRecord) {
  TZEClientTable& table = Open(kTranslateLogical);
  const Bytes image(kAccountsRecordSize, 0x5A);
  rig_.Reply(kMsgFetchNext, kResultOk, image);
  Bytes record(kAccountsRecordSize);
  Bytes props(16, 0xEE);
  // kWriteLock goes out as byte 2 after the buffer size and the bookmark size of 30.
  ASSERT_EQ(table.FetchNext(kWriteLock, record.data(), props.data()), kResultOk);
  EXPECT_EQ(Only(kMsgFetchNext).body,
            Concat({kCursorId, U32Bytes(kAccountsRecordSize), U32Bytes(30), {0x02}}));
  // The whole reply image is copied, the physical record, not only its logical part.
  EXPECT_EQ(record, image);
  // Only the first four bytes of the properties block are written, and here they are zeroed; byte
  // 4 keeps its 0xEE.
  EXPECT_EQ(Bytes(props.begin(), props.begin() + 4), Bytes(4, 0));
  EXPECT_EQ(props[4], 0xEE);

  // Only moving: no sizes. A read lock is 1.
  table.FetchPrior(kReadLock, nullptr, nullptr);
  EXPECT_EQ(Only(kMsgFetchPrior).body, Concat({kCursorId, U32Bytes(0), U32Bytes(0), {0x01}}));
  // The current record always says its sizes.
  table.FetchCurrent(kNoLock, nullptr, nullptr);
  EXPECT_EQ(Only(kMsgFetchCurrent).body,
            Concat({kCursorId, U32Bytes(kAccountsRecordSize), U32Bytes(30), {0x00}}));
}

TEST_F(ClientTableTest, AFilterTimeOutIsAskedAgainUntilTheAbortEventStopsIt) {
  TZEClientTable& table = Open();
  int answered = 0;
  rig_.answers[kMsgFetchNext] = [&](const FakeCommsEngine::Sent&, Bytes&) {
    // The first three answers report a server filter time-out and the fourth reports end of file.
    return ++answered <= 3 ? kResultServerFilterTimedOut : kResultEof;
  };
  // The copied callback captures answered by reference, so both fetches share one counter.
  rig_.answers[kMsgFetchPrior] = rig_.answers[kMsgFetchNext];
  int asked = 0;
  // The table calls OnCheckAbort after each time-out and asks again while abort stays false: three
  // time-outs give three calls and four requests.
  table.OnCheckAbort = [&](bool&) { ++asked; };
  EXPECT_EQ(table.FetchNext(kNoLock, nullptr, nullptr), kResultEof);
  EXPECT_EQ(rig_.comms.SentWith(kMsgFetchNext).size(), 4u);
  EXPECT_EQ(asked, 3);

  rig_.comms.sent.clear();
  answered = 0;
  // With abort set, each fetch gives up after its first time-out and returns it, one request each,
  // so two in all.
  table.OnCheckAbort = [](bool& abort) { abort = true; };
  EXPECT_EQ(table.FetchPrior(kNoLock, nullptr, nullptr), kResultServerFilterTimedOut);
  EXPECT_EQ(table.FetchNext(kNoLock, nullptr, nullptr), kResultServerFilterTimedOut);
  EXPECT_EQ(rig_.comms.sent.size(), 2u);
}

TEST_F(ClientTableTest, ShortRepliesLeaveNoStaleBytesInIdsAndCounts) {
  TZEClientTable& table = Open();
  // Two bytes of a four-byte count: the rest reads as zero, not as what the block held before.
  rig_.Reply(kMsgRecordCount, kResultOk, {0x05, 0x00});
  uint32_t count = 0xFFFFFFFF;
  ASSERT_EQ(table.GetExactRecordCount(count), kResultOk);
  EXPECT_EQ(count, 5u);
  rig_.Reply(kMsgRecordCount, 0x3C0A);
  EXPECT_EQ(table.GetExactRecordCount(count), 0x3C0A);
  // A failed count resets the caller's count to 0 rather than leaving the earlier 5.
  EXPECT_EQ(count, 0u);

  // A one-byte clone reply gives cursor id 9 by the same zero-fill.
  rig_.Reply(kMsgCloneCursor, kResultOk, {0x09});
  TttBaseTable* clone = nullptr;
  ASSERT_EQ(table.CloneCursor(true, clone), kResultOk);
  EXPECT_EQ(dynamic_cast<TZEClientTable*>(clone)->ServerCursorId(), 9);
}

TEST_F(ClientTableTest, AFilteredCountOverALostConnectionAnswersTheLossNotNoRecords) {
  TZEClientTable& table = Open();
  TttFilterListItem* filter = nullptr;
  // The filter accepts every record; once it is active the table counts by walking records itself.
  table.AddFilter(
      0, 0, false, {}, [](uintptr_t, const uint8_t*, int32_t) -> int16_t { return 1; }, filter);
  table.ActivateFilter(filter);
  // Each request of the walk (bookmark, move to the start, fetch) fails with a lost connection.
  for (uint32_t id : {kMsgGetBookMark, kMsgSetToBegin, kMsgFetchNext}) {
    rig_.Reply(id, kResultConnectionLost);
  }
  uint32_t count = 99;
  // The loss is returned with a count of 0, not taken as an empty table, and the same holds for
  // GetRecordCount.
  EXPECT_EQ(table.GetExactRecordCount(count), kResultConnectionLost);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(table.GetRecordCount(count), kResultConnectionLost);
  EXPECT_EQ(count, 0u);
  // With client filters the server's count is not the answer.
  EXPECT_TRUE(rig_.comms.SentWith(kMsgRecordCount).empty());
}

// ----- Bookmarks, clones and moving to another cursor

TEST_F(ClientTableTest, BookmarksAreComparedByTheServerUnlessOneIsMissing) {
  TZEClientTable& table = Open();
  // Starts at 7 so every case proves the order is written.
  int16_t order = 7;
  const Bytes one(30, 1);
  const Bytes two(30, 2);
  struct Case {
    const uint8_t* first;
    const uint8_t* second;
    int16_t order;
  };
  // A missing bookmark orders before a present one: first present and second missing gives -1, the
  // reverse gives 1, both missing gives 0; none of these reaches the server.
  for (const Case& c :
       {Case{one.data(), nullptr, -1}, Case{nullptr, two.data(), 1}, Case{nullptr, nullptr, 0}}) {
    EXPECT_EQ(table.CompareBookMarks(c.first, c.second, order), kResultOk);
    EXPECT_EQ(order, c.order);
  }
  EXPECT_TRUE(rig_.comms.sent.empty());

  // The server's -5 is reduced to its sign, -1.
  rig_.Reply(kMsgCompareBookMarks, kResultOk, U32Bytes(static_cast<uint32_t>(-5)));
  ASSERT_EQ(table.CompareBookMarks(one.data(), two.data(), order), kResultOk);
  EXPECT_EQ(order, -1);
  EXPECT_EQ(Only(kMsgCompareBookMarks).body, Concat({kCursorId, U32Bytes(30), one, two}));

  // A null bookmark is refused locally; the single SetToBookmark request checked next comes from
  // the second call only.
  EXPECT_EQ(table.SetToBookmark(nullptr), kResultInvalidHandle);
  table.SetToBookmark(two.data());
  EXPECT_EQ(Only(kMsgSetToBookmark).body, Concat({kCursorId, U32Bytes(30), two}));
}

TEST_F(ClientTableTest, ACloneIsACursorOnTheSameTableThatCanBeMovedToThisOne) {
  TZEClientTable& table = Open();
  rig_.Reply(kMsgCloneCursor, kResultOk, U32Bytes(0x42));
  TttBaseTable* made = nullptr;
  ASSERT_EQ(table.CloneCursor(false, made), kResultOk);
  // The false argument goes out as byte 0x01 after the cursor id.
  EXPECT_EQ(Only(kMsgCloneCursor).body, Concat({kCursorId, {0x01}}));
  auto* clone = dynamic_cast<TZEClientTable*>(made);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->ServerCursorId(), 0x42);
  EXPECT_TRUE(clone->IsOpen());
  // The clone shares the source's cursor collection, bookmark size and field descriptions without
  // a new dictionary request.
  EXPECT_EQ(clone->Collection(), &rig_.database->Cursors());
  EXPECT_EQ(clone->GetBookmarkSize(), 30u);
  EXPECT_EQ(clone->FieldDescs().Count(), 6);

  // The clone moves to where the table stands: the source first, then the cursor that moves.
  ASSERT_EQ(clone->SetToCursor(&table), kResultOk);
  // The body names the source cursor first and the moving clone second.
  EXPECT_EQ(Only(kMsgSetToCursor).body, Concat({kCursorId, U32Bytes(0x42)}));

  TzeDatabaseListTable list(nullptr, &rig_.comms, nullptr);
  // A table of another kind is refused as an invalid handle.
  EXPECT_EQ(clone->SetToCursor(&list), kResultInvalidHandle);
  rig_.Reply(kMsgCloneCursor, 0x2A0B);
  EXPECT_EQ(table.CloneCursor(false, made), 0x2A0B);
  // A failed clone returns the server's code and leaves the out parameter null.
  EXPECT_EQ(made, nullptr);
}

// ----- Changing records and locks

TEST_F(ClientTableTest, RecordChangesAndLocksSendTheirLayouts) {
  TZEClientTable& table = Open();
  const Bytes record(kAccountsRecordSize, 0x33);
  // Insert and modify share a layout: cursor id, buffer size, bookmark size, one lock byte, then
  // the record.
  table.InsertRecord(kWriteLock, record.data());
  EXPECT_EQ(Only(kMsgInsertRecord).body,
            Concat({kCursorId, U32Bytes(kAccountsRecordSize), U32Bytes(30), {0x02}, record}));
  // Passing true to ModifyRecord sends the lock byte as 1.
  table.ModifyRecord(record.data(), true);
  EXPECT_EQ(Only(kMsgModifyRecord).body,
            Concat({kCursorId, U32Bytes(kAccountsRecordSize), U32Bytes(30), {0x01}, record}));
  // Deleting with no record sends a buffer size of 0 and no record bytes.
  table.DeleteRecord(nullptr);
  EXPECT_EQ(Only(kMsgDeleteRecord).body, Concat({kCursorId, U32Bytes(0)}));
  EXPECT_EQ(table.InsertRecord(kNoLock, nullptr), kResultInvalidParameter);

  table.AcqTableLock(kWriteLock);
  EXPECT_EQ(Only(kMsgAcqTableLock).body, Concat({kCursorId, {0x02}}));
  // The two bytes are the true flag and the read lock, each as 1.
  table.RelTableLock(true, kReadLock);
  EXPECT_EQ(Only(kMsgRelTableLock).body, Concat({kCursorId, {0x01, 0x01}}));
  table.RelRecordLock(false);
  EXPECT_EQ(Only(kMsgRelRecordLock).body, Concat({kCursorId, {0x00}}));
  rig_.Reply(kMsgIsTableLocked, kResultOk, {0x07});
  uint16_t locks = 0;
  // A reply byte of 7 reads back as a lock count of 1.
  EXPECT_EQ(table.IsTableLocked(kReadLock, locks), kResultOk);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(Only(kMsgIsTableLocked).body, Concat({kCursorId, {0x01}}));
}

TEST_F(ClientTableTest, AValueThatCannotBeStoredLeavesTheFieldAsItWas) {
  TZEClientTable& table = Open(kTranslateLogical);
  Bytes record = rig_.NewRecord(table);
  // Field numbers are 1-based; OPENED's stored value starts at byte 42 of the record.
  constexpr uint16_t kOpened = 5;
  // A date before the first day number: the conversion fails part-way.
  uint8_t before[4];
  // Day number 1 is before the first day the conversion accepts, so it fails part-way through.
  StoreI32(before, 1);
  EXPECT_EQ(table.PutField(kOpened, record.data(), before), kResultTranslateError);
  bool blank = false;
  table.GetField(kOpened, record.data(), nullptr, blank);
  // The failed put leaves the field blank and its bytes zero, with nothing half-written.
  EXPECT_TRUE(blank);
  EXPECT_EQ(LoadU32(record.data() + 42), 0u);

  // A field that held a value keeps it.
  uint8_t day[4];
  StoreI32(day, 730120);  // 1 January 2000
  ASSERT_EQ(table.PutField(kOpened, record.data(), day), kResultOk);
  const uint32_t stored = LoadU32(record.data() + 42);
  // After a good value is stored, a failing put leaves both the bytes and the null flag as they
  // were.
  EXPECT_EQ(table.PutField(kOpened, record.data(), before), kResultTranslateError);
  table.GetField(kOpened, record.data(), nullptr, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(LoadU32(record.data() + 42), stored);
  uint8_t back[4] = {};
  ASSERT_EQ(table.GetField(kOpened, record.data(), back, blank), kResultOk);
  // The round trip gives back the same day number, 730120.
  EXPECT_EQ(LoadI32(back), 730120);
}

TEST_F(ClientTableTest, FieldValuesGoInAndOutInTheirBdeFormOrAsStored) {
  TZEClientTable& logical = Open(kTranslateLogical);
  Bytes record = rig_.NewRecord(logical);
  uint8_t money[8];
  StoreDouble(money, 12.3456);
  // Logical money is stored as an integer scaled by 10000: 12.3456 × 10000 = 123456, kept at byte
  // 30.
  ASSERT_EQ(logical.PutField(3, record.data(), money), kResultOk);
  EXPECT_EQ(LoadI64(record.data() + 30), 123456);
  ASSERT_EQ(logical.PutField(1, record.data(), reinterpret_cast<const uint8_t*>("A-17")),
            kResultOk);
  char code[9] = {};
  bool blank = true;
  ASSERT_EQ(logical.GetField(1, record.data(), reinterpret_cast<uint8_t*>(code), blank), kResultOk);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(code, "A-17");
  // A blank field gives zeros for its length.
  Bytes name(21, 0x77);
  ASSERT_EQ(logical.GetField(2, record.data(), name.data(), blank), kResultOk);
  EXPECT_TRUE(blank);
  EXPECT_EQ(name, Bytes(21, 0));

  // Physical mode hands the stored bytes over as they are.
  TZEClientTable physical(rig_.database, &rig_.comms, 0, 0, 0, 1, "", "ACCOUNTS", nullptr);
  rig_.ServeAccounts();
  ASSERT_EQ(physical.OpenCursor(), kResultOk);
  uint8_t stored[8] = {};
  // The record written through the logical table is read through the physical one, so the raw
  // scaled integer comes back.
  ASSERT_EQ(physical.GetField(3, record.data(), stored, blank), kResultOk);
  EXPECT_EQ(LoadI64(stored), 123456);
}

// ----- Keys and ranges

TEST_F(ClientTableTest, KeySearchesSendTheKeyOrTheRecord) {
  TZEClientTable& table = Open();
  const Bytes key(10, 0x4B);
  // Search condition 2 and the true flag go out as two bytes, then the two counts, the key length
  // of 10 and the key.
  table.SetToKey(2, true, 1, 3, key.data());
  EXPECT_EQ(Only(kMsgSetToKey).body,
            Concat({kCursorId, {0x02, 0x01}, U32Bytes(1), U32Bytes(3), U32Bytes(10), key}));
  rig_.comms.sent.clear();
  const Bytes record(kAccountsRecordSize, 0x52);
  // Search conditions other than 1 and 2 are sent as 0 (equal).
  table.SetToKey(7, false, 0, 0, record.data());
  EXPECT_EQ(Only(kMsgSetToKey).body, Concat({kCursorId,
                                             {0x00, 0x00},
                                             U32Bytes(0),
                                             U32Bytes(0),
                                             U32Bytes(kAccountsRecordSize),
                                             record}));

  rig_.comms.sent.clear();
  Bytes found(kAccountsRecordSize);
  // GetRecordForKey also sends the record buffer size and the bookmark size, so the server can
  // fill both.
  table.GetRecordForKey(true, 1, 0, key.data(), found.data());
  EXPECT_EQ(Only(kMsgGetRecordForKey).body, Concat({kCursorId,
                                                    {0x01},
                                                    U32Bytes(1),
                                                    U32Bytes(0),
                                                    U32Bytes(kAccountsRecordSize),
                                                    U32Bytes(10),
                                                    U32Bytes(30),
                                                    key}));
}

TEST_F(ClientTableTest, ASearchTheFilterCutShortGoesOnAsAMoveToTheNextRecord) {
  TZEClientTable& table = Open();
  // The server's filter cuts the search short; the table goes on with a plain FetchNext (no
  // buffers, no lock) and returns its result.
  rig_.Reply(kMsgSetToKey, kResultServerFilterTimedOut);
  rig_.Reply(kMsgFetchNext, kResultOk);
  const Bytes key(10, 0);
  EXPECT_EQ(table.SetToKey(0, true, 1, 0, key.data()), kResultOk);
  EXPECT_EQ(Only(kMsgFetchNext).body, Concat({kCursorId, U32Bytes(0), U32Bytes(0), {0x00}}));
}

TEST_F(ClientTableTest, ARecordImageCannotSearchTheSequentialIndex) {
  // Opens on index 0, the sequential index.
  TZEClientTable& table = rig_.OpenAccounts(0, 0);
  const Bytes record(kAccountsRecordSize, 0);
  // A record image has no key for the sequential index, so it is refused before any request.
  EXPECT_EQ(table.GetRecordForKey(false, 1, 0, record.data(), nullptr), kResultInvalidIndexType);
  EXPECT_TRUE(rig_.comms.sent.empty());
  // On the sequential index the bookmark is 24 bytes, not the 30 of BYCODE.
  EXPECT_EQ(table.GetBookmarkSize(), 24u);
}

TEST_F(ClientTableTest, ARangeIsKeptAsTheRequestThatSetItUntilResetOrAnotherIndex) {
  TZEClientTable& table = Open();
  const Bytes low(10, 0x10);
  const Bytes high(10, 0x20);
  // The range is sent as a 31-byte header (4 + 1 + 4 + 4 + 4 for each end, plus the last flag)
  // followed by both keys.
  ASSERT_EQ(table.SetRange(true, 1, 0, low.data(), true, 1, 2, high.data(), false), kResultOk);
  const Bytes expected = Concat({kCursorId,
                                 {0x01},
                                 U32Bytes(1),
                                 U32Bytes(0),
                                 U32Bytes(10),
                                 {0x01},
                                 U32Bytes(1),
                                 U32Bytes(2),
                                 U32Bytes(10),
                                 {0x00},
                                 low,
                                 high});
  EXPECT_EQ(Only(kMsgSetRange).body, expected);
  ASSERT_TRUE(table.RangeStack().HasCurrent());
  // The range stack keeps the exact request that set the range, so it can be sent again byte for
  // byte.
  EXPECT_EQ(*table.RangeStack().Current(), expected);

  // An open end sends no key.
  rig_.comms.sent.clear();
  // With no high key the body is 31 + 10 = 41 bytes; the high key's length sits at 4 + 1 + 4 + 4 +
  // 4 + 1 + 4 + 4 = 26 and reads 0.
  ASSERT_EQ(table.SetRange(true, 1, 0, low.data(), true, 0, 0, nullptr, true), kResultOk);
  EXPECT_EQ(Only(kMsgSetRange).body.size(), 31u + 10u);
  EXPECT_EQ(LoadU32(last_.body.data() + 26), 0u);

  rig_.Reply(kMsgResetRange, 0x2C0C);
  // A failed reset keeps the range; only a successful one clears it.
  EXPECT_EQ(table.ResetRange(), 0x2C0C);
  EXPECT_TRUE(table.RangeStack().HasCurrent());
  rig_.Reply(kMsgResetRange, kResultOk);
  EXPECT_EQ(table.ResetRange(), kResultOk);
  EXPECT_FALSE(table.RangeStack().HasCurrent());

  table.SetRange(true, 1, 0, low.data(), true, 1, 0, high.data(), true);
  rig_.comms.sent.clear();
  // Switching index sends a 32-byte name, the index number and a byte from the false flag, and
  // drops any range.
  ASSERT_EQ(table.SwitchToIndex("Seq. Access Index", 0, false), kResultOk);
  EXPECT_EQ(Only(kMsgSwitchToIndex).body,
            Concat({kCursorId, ShortField("Seq. Access Index", 32), U32Bytes(0), {0x00}}));
  EXPECT_FALSE(table.RangeStack().HasCurrent());
  EXPECT_EQ(table.IndexId(), 0);
  // An empty name with number 1 switches by number and lands on BYCODE.
  ASSERT_EQ(table.SwitchToIndex("", 1, true), kResultOk);
  EXPECT_EQ(table.GetIndexName(), "BYCODE");
}

TEST_F(ClientTableTest, AKeySearchUnderClientFiltersWalksTheKeyAndRestoresTheCallersRange) {
  TZEClientTable& table = Open();
  const Bytes low(10, 0x10);
  const Bytes high(10, 0x20);
  // The caller's own range, which the key search below must put back unchanged.
  ASSERT_EQ(table.SetRange(true, 1, 0, low.data(), true, 1, 0, high.data(), true), kResultOk);
  const Bytes callersRange = *table.RangeStack().Current();
  // The key matches two records; the filter takes only the second (its balance byte is 2).
  int fetched = 0;
  // Two records match the key, with balance bytes 1 and 2 at offset 30, and then end of file.
  rig_.answers[kMsgFetchNext] = [&](const FakeCommsEngine::Sent&, Bytes& reply) {
    if (++fetched > 2) return kResultEof;
    reply.assign(kAccountsRecordSize, 0);
    reply[30] = static_cast<uint8_t>(fetched);
    reply[9047] = 0;
    return kResultOk;
  };
  rig_.Reply(kMsgGetBookMark, kResultOk, Bytes(30, 0xB2));
  TttFilterListItem* filter = nullptr;
  table.AddFilter(
      0, 0, false, {},
      [](uintptr_t, const uint8_t* record, int32_t) -> int16_t { return record[30] == 2 ? 1 : 0; },
      filter);
  table.ActivateFilter(filter);
  rig_.comms.sent.clear();

  const Bytes key(10, 0x15);
  Bytes record(kAccountsRecordSize);
  // Under a client filter the table walks the key itself rather than asking the server for one
  // record.
  ASSERT_EQ(table.GetRecordForKey(true, 1, 0, key.data(), record.data()), kResultOk);
  std::vector<uint32_t> ids;
  for (const auto& sent : rig_.comms.sent) ids.push_back(sent.id);
  // The walk starts at the start of the key's range, not where the cursor stood.
  EXPECT_EQ(ids, (std::vector<uint32_t>{kMsgSetRange, kMsgSetToBegin, kMsgFetchNext, kMsgFetchNext,
                                        kMsgGetBookMark, kMsgResetRange, kMsgSetRange,
                                        kMsgSetToBookmark}));
  // The key alone, then the caller's range again, byte for byte; then back to the record found.
  EXPECT_EQ(rig_.comms.sent[0].body, Concat({kCursorId,
                                             {0x01},
                                             U32Bytes(1),
                                             U32Bytes(0),
                                             U32Bytes(10),
                                             {0x01},
                                             U32Bytes(1),
                                             U32Bytes(0),
                                             U32Bytes(10),
                                             {0x01},
                                             key,
                                             key}));
  EXPECT_EQ(rig_.comms.sent[6].body, callersRange);
  // The bookmark sent is the one the GetBookMark reply gave.
  EXPECT_EQ(rig_.comms.sent[7].body, Concat({kCursorId, U32Bytes(30), Bytes(30, 0xB2)}));
  EXPECT_EQ(record[30], 2);
  ASSERT_TRUE(table.RangeStack().HasCurrent());
  EXPECT_EQ(*table.RangeStack().Current(), callersRange);
  // The caller's range is current again, and no saved entry is left behind by the walk.
  EXPECT_TRUE(table.RangeStack().IsEmpty());
}

TEST_F(ClientTableTest, KeysOfARecordAreBuiltHereAndOfTheCurrentRecordByTheServer) {
  TZEClientTable& table = Open();
  Bytes record = rig_.NewRecord(table);
  // Nine bytes, filling CODE; the next key holds the two characters and seven zeros.
  table.PutField(1, record.data(), reinterpret_cast<const uint8_t*>("K1\0\0\0\0\0\0\0"));
  Bytes key(10, 0xFF);
  // A key built from a given record is made locally, without a request.
  ASSERT_EQ(table.ExtractKey(record.data(), key.data()), kResultOk);
  EXPECT_TRUE(rig_.comms.sent.empty());
  // The null flag of the one key field is cleared: the field holds a value.
  EXPECT_EQ(key, Concat({{'K', '1'}, Bytes(7, 0), {0xFE}}));

  rig_.Reply(kMsgExtractKey, kResultOk, Bytes(10, 0x61));
  // With no record the server builds the key of the current record; the request carries the key
  // size, a byte 1 and a zeroed record-sized buffer.
  ASSERT_EQ(table.ExtractKey(nullptr, key.data()), kResultOk);
  EXPECT_EQ(Only(kMsgExtractKey).body,
            Concat({kCursorId, U32Bytes(10), {0x01}, Bytes(kAccountsRecordSize, 0)}));
  EXPECT_EQ(key, Bytes(10, 0x61));
}

// ----- BLOBs

class ClientTableBlobTest : public ClientTableTest {
 protected:
  // NOTES as a 1-based field number; the dictionary calls below take the 0-based kNotes - 1.
  static constexpr uint16_t kNotes = 4;
  void SetUp() override {
    table_ = &Open();
    record_ = rig_.NewRecord(*table_);
  }
  // Writes a BLOB number straight into the NOTES field of record_, as if the record had been
  // fetched holding that BLOB.
  void HoldBlob(uint32_t number) {
    uint8_t bytes[4];
    StoreU32(bytes, number);
    table_->Dictionary().SetRecordField(kNotes - 1, record_.data(), bytes);
  }
  TZEClientTable* table_ = nullptr;
  Bytes record_;
};

TEST_F(ClientTableBlobTest, AReadTakesNoMoreThanWasAskedOrArrived) {
  HoldBlob(0x99);
  struct Case {
    uint32_t claimed;  // the count the reply names
    size_t arrived;    // the bytes behind it
    uint32_t asked;
    uint32_t read;
  };
  // The count read is the least of what the reply claims, what arrived and what was asked:
  // 40/40/100 gives 40, 500/10/300 gives 10, 50/100/30 gives 30, 0/0/20 gives 0.
  for (const Case& c :
       {Case{40, 40, 100, 40}, Case{500, 10, 300, 10}, Case{50, 100, 30, 30}, Case{0, 0, 20, 0}}) {
    rig_.Reply(kMsgGetBlob, kResultOk, Concat({U32Bytes(c.claimed), Bytes(c.arrived, 0x42)}));
    Bytes destination(c.asked + 8, 0xEE);
    uint32_t read = 12345;
    ASSERT_EQ(table_->GetBlob(record_.data(), kNotes, 5, c.asked, destination.data(), read),
              kResultOk);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + c.read), Bytes(c.read, 0x42));
    // The byte just past the count read keeps its 0xEE, so nothing beyond it is written.
    EXPECT_EQ(destination[c.read], 0xEE);
  }
  // The last request carries the BLOB number, the offset 5 and the 20 asked for in the final case.
  EXPECT_EQ(rig_.comms.sent.back().body,
            Concat({kCursorId, U32Bytes(0x99), U32Bytes(5), U32Bytes(20)}));
}

TEST_F(ClientTableBlobTest, OnlyABlobFieldHoldingANumberIsTakenAsABlob) {
  uint8_t destination[16];
  uint32_t read = 0;
  uint32_t size = 7;
  // A text field, and the long text field described as a memo: no BLOB number in either.
  const Bytes text(9001, '1');
  // Field 1 is plain text and field 6 is the long text field described as a memo; the 9001 bytes
  // of '1' are enough for either length.
  for (uint16_t field : {uint16_t{1}, uint16_t{6}}) {
    table_->PutField(field, record_.data(), text.data());
    EXPECT_EQ(table_->GetBlob(record_.data(), field, 0, 16, destination, read),
              kResultInvalidBlobRequest);
    EXPECT_EQ(table_->GetBlobSize(record_.data(), field, size), kResultInvalidBlobRequest);
    EXPECT_EQ(table_->PutBlob(record_.data(), field, 0, 4, destination), kResultInvalidBlobRequest);
  }
  // Field 9 is beyond the six fields.
  EXPECT_EQ(table_->GetBlob(record_.data(), 9, 0, 16, destination, read), kResultOutOfRange);
  // A null BLOB field reads nothing, has size 0 and truncates to 0 without asking.
  EXPECT_EQ(table_->GetBlob(record_.data(), kNotes, 0, 16, destination, read), kResultOk);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(table_->GetBlobSize(record_.data(), kNotes, size), kResultOk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(table_->TruncateBlob(record_.data(), kNotes, 0), kResultOk);
  EXPECT_EQ(table_->TruncateBlob(record_.data(), kNotes, 3), kResultInvalidBlobOffset);
  EXPECT_EQ(table_->FreeBlob(record_.data(), kNotes), kResultOk);
  EXPECT_TRUE(rig_.comms.sent.empty());
  // A field holding BLOB number 0 is refused as an invalid handle rather than taken as null.
  HoldBlob(0);
  EXPECT_EQ(table_->GetBlobSize(record_.data(), kNotes, size), kResultInvalidBlobHandle);
}

TEST_F(ClientTableBlobTest, WritingANullFieldMakesTheBlobAndKeepsItsNumber) {
  rig_.Reply(kMsgCreateBlob, kResultOk, U32Bytes(0x1234));
  const Bytes data = {'m', 'e', 'm', 'o'};
  // Writing into a null field first creates the BLOB with only the cursor id, then writes to the
  // number the server returned.
  ASSERT_EQ(table_->PutBlob(record_.data(), kNotes, 0, 4, data.data()), kResultOk);
  EXPECT_EQ(Only(kMsgCreateBlob).body, kCursorId);
  EXPECT_EQ(Only(kMsgPutBlob).body,
            Concat({kCursorId, U32Bytes(0x1234), U32Bytes(0), U32Bytes(4), data}));
  EXPECT_FALSE(table_->Dictionary().IsRecordFieldNull(kNotes - 1, record_.data()));
  // The new number is kept in NOTES, at byte 38 of the record, and the field is no longer null.
  EXPECT_EQ(LoadU32(record_.data() + 38), 0x1234u);

  table_->TruncateBlob(record_.data(), kNotes, 2);
  EXPECT_EQ(Only(kMsgTruncateBlob).body, Concat({kCursorId, U32Bytes(0x1234), U32Bytes(2)}));
  rig_.Reply(kMsgGetBlobSize, kResultOk, U32Bytes(2));
  uint32_t size = 0;
  EXPECT_EQ(table_->GetBlobSize(record_.data(), kNotes, size), kResultOk);
  EXPECT_EQ(size, 2u);
}

TEST_F(ClientTableBlobTest, FreeingAModifiedBlobWritesTheRecordBackWithoutIt) {
  HoldBlob(0x55);
  // The third argument of OpenBlob comes back as the last byte of the free request.
  table_->OpenBlob(record_.data(), kNotes, 1);
  EXPECT_EQ(table_->FreeBlob(record_.data(), kNotes), kResultOk);
  EXPECT_EQ(Only(kMsgFreeBlob).body, Concat({kCursorId, U32Bytes(0x55), {0x01}}));

  rig_.comms.sent.clear();
  table_->OpenBlob(record_.data(), kNotes, 0);
  // When the server reports the BLOB as modified, the table nulls the field, writes the record
  // back and returns success.
  rig_.Reply(kMsgFreeBlob, kResultBlobModified);
  EXPECT_EQ(table_->FreeBlob(record_.data(), kNotes), kResultOk);
  EXPECT_EQ(Only(kMsgFreeBlob).body.back(), 0x00);
  EXPECT_TRUE(table_->Dictionary().IsRecordFieldNull(kNotes - 1, record_.data()));
  // The ModifyRecord body has the cursor id and the two sizes in bytes 0 to 11, its flag byte at
  // 12 as 0, and the record, now without the BLOB, from byte 13 on.
  EXPECT_EQ(Only(kMsgModifyRecord).body[12], 0x00);
  EXPECT_EQ(Bytes(last_.body.begin() + 13, last_.body.end()), record_);
}

// ----- Indexes and the server's filter

IDXDesc ByName(uint16_t keyFields) {
  IDXDesc desc;
  desc.name = "BYNAME";
  desc.unique = true;
  desc.caseInsensitive = true;
  desc.fieldsInKey = keyFields;
  desc.keyFields[0] = 2;
  return desc;
}

TEST_F(ClientTableTest, AddingAnIndexWaitsForItsBuildAndReadsTheDictionaryAgain) {
  TZEClientTable& table = Open();
  // The reply to adding an index is a build id, polled with BuildStatus until the build finishes.
  rig_.Reply(kMsgAddIndex, kResultOk, U32Bytes(0x77));
  int polls = 0;
  rig_.answers[kMsgBuildStatus] = [&](const FakeCommsEngine::Sent&, Bytes& reply) {
    // The hourglass shows while the server builds.
    EXPECT_EQ(forms::Screen().Cursor(), forms::crHourGlass);
    reply.assign(kBuildStatusReplySize, 0);
    // The build reports finished on the second poll, so exactly two polls go out.
    reply[kBuildFinishedOffset] = ++polls == 2 ? 1 : 0;
    reply[kBuildStatusSize] = 1;
    return kResultOk;
  };
  auto grown = testing::AccountsDictionary();
  const int32_t name[] = {1};
  grown->AddIndex("BYNAME", "", 0, 1, name, false, true, true);
  // The dictionary fetched after the build includes BYNAME.
  rig_.Reply(kMsgGetDictionary, kResultOk, testing::StreamBytes(*grown));
  std::array<uint8_t, kIdxDescSize> desc{};
  WriteIdxDesc(ByName(1), desc);
  // Set beforehand to show that AddIndex returns its result without keeping it as the last error.
  table.SetLastError(0x1111);
  ASSERT_EQ(table.AddIndex(desc), kResultOk);
  EXPECT_EQ(forms::Screen().Cursor(), forms::crDefault);

  Bytes index(kIndexDescriptorSize);
  TzeIndexDescriptor expected;
  expected.name = "BYNAME";
  expected.fieldCount = 1;
  // The descriptor sent uses 0-based field numbers, so field 2 of IDXDesc goes out as 1.
  expected.fieldNumbers[0] = 1;  // 0-based
  expected.duplicates = false;
  expected.ascending = true;
  expected.caseInsensitive = true;
  WriteIndexDescriptor(expected, index);
  // The body starts with the database id and the cursor id, then an empty 32-byte name, then the
  // descriptor.
  EXPECT_EQ(Only(kMsgAddIndex).body, Concat({U32Bytes(7), kCursorId, ShortField("", 32), index}));
  EXPECT_EQ(rig_.comms.SentWith(kMsgBuildStatus).size(), 2u);
  EXPECT_EQ(rig_.comms.SentWith(kMsgBuildStatus)[0].body, U32Bytes(0x77));
  EXPECT_EQ(table.Dictionary().GetIndexFromName("BYNAME"), 2);
  EXPECT_EQ(table.LastError(), 0x1111);  // its result is returned, not kept

  rig_.comms.sent.clear();
  WriteIdxDesc(ByName(16), desc);
  StoreU16(desc.data() + 341, 17);
  // A descriptor with too many key fields is refused before any request.
  EXPECT_EQ(table.AddIndex(desc), kResultInvalidKeyFields);
  EXPECT_TRUE(rig_.comms.sent.empty());
}

TEST_F(ClientTableTest, TheServerFilterTakesTheTreeAsLongAsItSaysOrAnEmptyOne) {
  TZEClientTable& table = Open();
  ASSERT_EQ(ClientTableSetServerFilter(&table, {}, 250), kResultOk);
  // An empty tree is replaced by a 10-byte tree whose third and fourth bytes give its length,
  // 0x0A.
  EXPECT_EQ(Only(kMsgServerFilter).body,
            Concat({kCursorId, U32Bytes(250), {0x02, 0x00, 0x0A, 0x00}, Bytes(6, 0)}));

  rig_.comms.sent.clear();
  Bytes tree = {0x01, 0x00, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEE, 0xEE};
  // The tree's own length field says 0x0C, so only its first 12 bytes are sent and the trailing
  // two are dropped.
  ASSERT_EQ(ClientTableSetServerFilter(&table, tree, 0), kResultOk);
  EXPECT_EQ(Only(kMsgServerFilter).body,
            Concat({kCursorId, U32Bytes(0), Bytes(tree.begin(), tree.begin() + 12)}));
  // A length field of 0x40 claims 64 bytes where 14 were given.
  tree[2] = 0x40;  // longer than what was given
  EXPECT_EQ(ClientTableSetServerFilter(&table, tree, 0), kResultInvalidFilter);

  TzeDatabaseListTable list(nullptr, &rig_.comms, nullptr);
  EXPECT_EQ(ClientTableSetServerFilter(&list, {}, 0), kResultInvalidHandle);
  // A client table built with no comms engine cannot send the filter.
  TZEClientTable unconnected(nullptr, nullptr, 0, 0, 0, 0, "", "X", nullptr);
  EXPECT_EQ(ClientTableSetServerFilter(&unconnected, {}, 0), kResultUnknownNetworkError);
}

}  // namespace
}  // namespace ze
