/*
 * Drives record requests through the data service against the ACCOUNTS table and checks each
 * answer's result code and bytes, then reads the table file itself through CodesInTheFile to see
 * what really reached it. Requests go out by message id, with bodies built by Image and Le32 and
 * the cursor handle first. A second connection, kept alive by the `other` pointer and given its
 * own database handle, stands for another client, so record locks, table locks and transactions
 * can be seen from outside. The last three tests write over the table file under an open cursor
 * and check that the server then refuses to write to it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "server/data/cursor_testing.h"
#include "server/storage/table.h"

namespace zesrv::data {
namespace {

using testing::AccountRecord;
using testing::CodeOf;
using testing::Image;
using testing::kRecordSize;
using testing::Le32;
using testing::U32At;

// Adds to the shared cursor fixture a view of the table as its file holds it, which most tests
// check against as the last word on what was written.
class RecordRequests : public testing::CursorTest {
 protected:
  // The codes the table file holds, in the order of ByCode.
  std::vector<std::string> CodesInTheFile() {
    // The table is taken as its file holds it rather than as a cursor sees it, so an insert the
    // server acknowledged but never wrote would be missing here.
    const auto table = AsTheFileHoldsIt();
    std::vector<std::string> codes;
    // Index 1 yields record slots in key order, and each slot's stored image gives its code, so
    // the list comes out sorted: A, C once B is deleted.
    for (uint32_t slot : table->Index(1)) codes.push_back(CodeOf(table->Records().Image(slot)));
    return codes;
  }
};

TEST_F(RecordRequests, AnAcknowledgedInsertIsInTheFile) {
  // The index name goes as a short string, its length byte (6) before the characters.
  const uint32_t c = Open("\x06" "ByCode");
  // Insert answers with no data; the record is checked in the file, not in the reply.
  const DataReply inserted = Insert(c, AccountRecord("A1", "FIRST", 10));
  EXPECT_EQ(inserted.errorCode, 0);
  EXPECT_TRUE(inserted.data.empty());
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"A1"}));
  // The cursor is on the new record, with its auto-increment value.
  const DataReply current = Fetch(0x800, c);
  // 59 bytes is one whole record image.
  ASSERT_EQ(current.data.size(), 59u);
  // The first record in an empty table gets auto-increment value 1.
  EXPECT_EQ(storage::testing::IdOf(current.data.data()), 1);

  // A 13-byte head: the cursor at offset 0, and 0x3A, that is 58, as a little-endian length at 4.
  std::vector<uint8_t> shortBody = Image(13, {{0, Le32(c)}, {4, "\x3A\x00\x00\x00"}});
  const std::vector<uint8_t> record = AccountRecord("B");
  // Only the first 58 of the record's 59 bytes follow, so the declared length and the bytes sent
  // agree and the request fails on the size alone.
  shortBody.insert(shortBody.end(), record.begin(), record.end() - 1);
  EXPECT_EQ(Call(0x805, shortBody).errorCode, 0x2721);  // 58 is not the record size
}

TEST_F(RecordRequests, AUniqueIndexRefusesADuplicateWithNoData) {
  const uint32_t c = Open();
  ASSERT_EQ(Insert(c, AccountRecord("A1")).errorCode, 0);
  // The lower-case code collides with A1, so the unique index compares these codes without regard
  // to case.
  const DataReply refused = Insert(c, AccountRecord("a1"));
  EXPECT_EQ(refused.errorCode, 0x3C42);
  EXPECT_TRUE(refused.data.empty());
  // 0x517 answers a little-endian count that stays 1: the refused record was never added.
  EXPECT_EQ(Simple(0x517, c).data, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"A1"}));
}

TEST_F(RecordRequests, EditWithAWriteLockThenModify) {
  const uint32_t mine = Open("\x06" "ByCode");
  InsertCodes(mine, {"A", "B"});
  std::shared_ptr<void> other;
  // A second connection opens the same database and gets its own handle, so its cursor belongs to
  // another client, not to this one.
  const uint32_t db = OpenDatabase("DADOS", &other);
  const uint32_t theirs = Open("\x06" "ByCode", "", true, true, &other, db);

  // 0x700 then 0x801 put the cursor on the first record in ByCode order, A.
  ASSERT_EQ(Simple(0x700, mine).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, mine).errorCode, 0);
  ASSERT_EQ(Fetch(0x800, mine, "\x02").errorCode, 0);  // write lock on A
  ASSERT_EQ(Call(other, 0x700, Image(4, {{0, Le32(theirs)}})).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, theirs, "", &other).errorCode, 0);
  EXPECT_EQ(Fetch(0x800, theirs, "\x01", &other).errorCode, 0x3C3D);  // not even a read lock
  EXPECT_EQ(Fetch(0x800, theirs, "", &other).errorCode, 0);           // reading is free
  // Changing the write-locked record, or deleting it with 0x804, is refused with the same
  // kRecordLocked code.
  EXPECT_EQ(Modify(theirs, AccountRecord("A", "THEIRS"), false, &other).errorCode, 0x3C3D);
  EXPECT_EQ(Call(other, 0x804, Image(8, {{0, Le32(theirs)}})).errorCode, 0x3C3D);

  // The true flag releases the writer's lock as it modifies, which is what lets the other
  // connection's same request succeed next.
  ASSERT_EQ(Modify(mine, AccountRecord("A", "MINE"), true).errorCode, 0);  // and released
  EXPECT_EQ(Modify(theirs, AccountRecord("A", "THEIRS"), false, &other).errorCode, 0);
  const DataReply now = Fetch(0x800, mine);
  // The name field has its length byte at offset 11, so its characters begin at 12; the last
  // modify won.
  EXPECT_EQ(std::string(now.data.begin() + 12, now.data.begin() + 18), "THEIRS");
  // A cursor that closes lets go of its locks.
  ASSERT_EQ(Fetch(0x800, mine, "\x02").errorCode, 0);
  ASSERT_EQ(Simple(0x702, mine).errorCode, 0);
  // With mine closed, its write lock is gone and the other cursor can take one.
  EXPECT_EQ(Fetch(0x800, theirs, "\x02", &other).errorCode, 0);
  EXPECT_EQ(Call(other, 0x803, Image(5, {{0, Le32(theirs)}})).errorCode, 0);
  // The first 0x803 lets go of that lock; a second finds none left and gets kUnlockFailed.
  EXPECT_EQ(Call(other, 0x803, Image(5, {{0, Le32(theirs)}})).errorCode, 0x2802);
}

TEST_F(RecordRequests, DeleteLeavesTheCursorAtTheCrack) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"A", "B", "C"});
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);  // B
  // Setting kRecordSize at offset 4 asks for the deleted record back, and the reply carries B's
  // image.
  const DataReply deleted = Call(0x804, Image(8, {{0, Le32(c)}, {4, kRecordSize}}));
  ASSERT_EQ(deleted.errorCode, 0);
  EXPECT_EQ(CodeOf(deleted.data.data()), "B");
  // After a delete the cursor sits between A and C with no current record, so reading it and
  // deleting it fail with the same code.
  EXPECT_EQ(Fetch(0x800, c).errorCode, 0x2205);
  EXPECT_EQ(Call(0x804, Image(8, {{0, Le32(c)}})).errorCode, 0x2205);
  // Moving forward from the gap gives C; one step back from there skips the deleted B and gives A.
  EXPECT_EQ(CodeOf(Fetch(0x801, c).data.data()), "C");
  EXPECT_EQ(CodeOf(Fetch(0x802, c).data.data()), "A");
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(RecordRequests, EmptyThroughTheCursor) {
  const uint32_t c = Open();
  InsertCodes(c, {"A", "B"});
  // 0x518 takes the database handle at offset 0 and the cursor at 4, and empties the table through
  // the cursor.
  ASSERT_EQ(Call(0x518, Image(40, {{0, Le32(db_)}, {4, Le32(c)}})).errorCode, 0);
  EXPECT_EQ(Simple(0x517, c).data, (std::vector<uint8_t>{0, 0, 0, 0}));
  // With the table empty, stepping forward finds nothing.
  EXPECT_EQ(Fetch(0x801, c).errorCode, 0x2202);
  EXPECT_TRUE(CodesInTheFile().empty());
  // A table a cursor has open is neither deleted nor renamed.
  EXPECT_EQ(Call(0x515, Image(36, {{0, Le32(db_)}, {4, "\x08" "ACCOUNTS"}})).errorCode, 0x2803);
}

TEST_F(RecordRequests, ARolledBackTransactionLeavesNothing) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"A", "B"});
  // 0x400 begins a transaction on the database; the reply's first four bytes are its id,
  // re-encoded little-endian for the 0x401 that ends it.
  const DataReply begun = Call(0x400, Image(5, {{0, Le32(db_)}}));
  ASSERT_EQ(begun.errorCode, 0);
  const std::string txn = Le32(U32At(begun.data, 0));
  // Inserting X and Y, changing A and deleting B all fall inside the transaction.
  InsertCodes(c, {"X", "Y"});
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  ASSERT_EQ(Modify(c, AccountRecord("A", "CHANGED"), false).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  ASSERT_EQ(Call(0x804, Image(8, {{0, Le32(c)}})).errorCode, 0);  // B
  // Another connection may not touch what the transaction changed.
  std::shared_ptr<void> other;
  const uint32_t theirDb = OpenDatabase("DADOS", &other);
  const uint32_t theirs = Open("\x06" "ByCode", "", true, true, &other, theirDb);
  ASSERT_EQ(Fetch(0x801, theirs, "", &other).errorCode, 0);
  // The other connection cannot even read-lock A, which the open transaction changed.
  EXPECT_EQ(Fetch(0x800, theirs, "\x01", &other).errorCode, 0x3C3D);

  // 0x401 with no flag byte after the id rolls back; with the flag byte 1, as below, it commits.
  ASSERT_EQ(Call(0x401, Image(5, {{0, txn}})).errorCode, 0);  // roll back
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  const DataReply a = Fetch(0x801, c);
  ASSERT_EQ(a.data.size(), 59u);
  // A's name field, length byte and characters, is back to what it held before the change to
  // CHANGED.
  EXPECT_EQ(std::string(a.data.begin() + 11, a.data.begin() + 14), "\x02NA");  // as before
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"A", "B"}));
  // Ending the transaction also frees A for the other connection's read lock.
  EXPECT_EQ(Fetch(0x800, theirs, "\x01", &other).errorCode, 0);

  // Committed, it stays.
  const std::string second = Le32(U32At(Call(0x400, Image(5, {{0, Le32(db_)}})).data, 0));
  InsertCodes(c, {"K"});
  ASSERT_EQ(Call(0x401, Image(5, {{0, second}, {4, "\x01"}})).errorCode, 0);
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"A", "B", "K"}));

  // A connection that ends with a transaction open rolls it back.
  ASSERT_EQ(Call(0x400, Image(5, {{0, Le32(db_)}})).errorCode, 0);
  InsertCodes(c, {"Q"});
  // Dropping the connection while a third transaction is open rolls it back, so Q never reaches
  // the file.
  connection_.reset();
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"A", "B", "K"}));
}

// A key that an open transaction freed (by a delete, or by changing a record's key) stays its own
// until it ends: its roll back brings the key back and never meets another record made with it.
TEST_F(RecordRequests, AKeyAnOpenTransactionFreedIsNotTakenByAnother) {
  const uint32_t mine = Open("\x06" "ByCode");
  InsertCodes(mine, {"1", "2"});
  std::shared_ptr<void> other;
  const uint32_t theirs = Open("\x06" "ByCode", "", true, true, &other, OpenDatabase("DADOS", &other));

  const std::string txn = Le32(U32At(Call(0x400, Image(5, {{0, Le32(db_)}})).data, 0));
  ASSERT_EQ(Simple(0x700, mine).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, mine).errorCode, 0);
  // Deleting 1 and rekeying 2 to 3 both happen inside the transaction.
  ASSERT_EQ(Call(0x804, Image(8, {{0, Le32(mine)}})).errorCode, 0);  // 1 goes
  ASSERT_EQ(Fetch(0x801, mine).errorCode, 0);
  ASSERT_EQ(Modify(mine, AccountRecord("3", "N2", 100), false).errorCode, 0);  // 2 becomes 3
  // Keys 1 and 2, freed by the transaction, stay held: the other connection's inserts get
  // kRecordLocked, not success.
  EXPECT_EQ(Insert(theirs, AccountRecord("1"), "", &other).errorCode, 0x3C3D);
  EXPECT_EQ(Insert(theirs, AccountRecord("2"), "", &other).errorCode, 0x3C3D);
  // Key 3, which the transaction now uses, is a plain duplicate, refused with the same code as the
  // unique index test.
  EXPECT_EQ(Insert(theirs, AccountRecord("3"), "", &other).errorCode, 0x3C42);
  // Inside its own transaction the cursor may reuse key 1.
  ASSERT_EQ(Insert(mine, AccountRecord("1", "AGAIN")).errorCode, 0);  // its own key, taken back

  ASSERT_EQ(Call(0x401, Image(5, {{0, txn}})).errorCode, 0);  // roll back
  // The roll back removes AGAIN, brings back 1 and turns 3 back into 2.
  EXPECT_EQ(Walk(mine), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Insert(theirs, AccountRecord("1"), "", &other).errorCode, 0x3C42);
  // 3 is free again, while 1 is taken by the restored record.
  ASSERT_EQ(Insert(theirs, AccountRecord("3"), "", &other).errorCode, 0);
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"1", "2", "3"}));

  // Committed, the freed key is anyone's.
  const std::string second = Le32(U32At(Call(0x400, Image(5, {{0, Le32(db_)}})).data, 0));
  ASSERT_EQ(Simple(0x700, mine).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, mine).errorCode, 0);
  ASSERT_EQ(Call(0x804, Image(8, {{0, Le32(mine)}})).errorCode, 0);
  // During the second transaction key 1 is still held against others; once the next call commits,
  // it is free.
  EXPECT_EQ(Insert(theirs, AccountRecord("1"), "", &other).errorCode, 0x3C3D);
  ASSERT_EQ(Call(0x401, Image(5, {{0, second}, {4, "\x01"}})).errorCode, 0);
  EXPECT_EQ(Insert(theirs, AccountRecord("1", "THEIRS"), "", &other).errorCode, 0);
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(RecordRequests, ExtractKeyOfTheCurrentIndex) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"AB"});
  // The body leaves room for a 59-byte record after a 9-byte head; with 12 at offset 4 and the
  // flag 1 at 8, the key comes from the cursor's current record, not from the body's zeroed
  // record.
  const DataReply current = Call(0x807, Image(9 + 59, {{0, Le32(c)}, {4, "\x0C\x00\x00\x00"},
                                                       {8, "\x01"}}));
  ASSERT_EQ(current.errorCode, 0);
  // The key comes back in 12 bytes, as many as offset 4 gave: the code as a short string padded
  // with zeros, then one last byte.
  EXPECT_EQ(current.data, (std::vector<uint8_t>{2, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0xFE}));
  std::vector<uint8_t> body = Image(9, {{0, Le32(c)}, {4, "\x0C\x00\x00\x00"}});
  const std::vector<uint8_t> record = AccountRecord("Q");
  body.insert(body.end(), record.begin(), record.end());
  // Without the flag the key is built from the record in the body, so its first character is Q.
  EXPECT_EQ(Call(0x807, body).data[1], 'Q');
}

TEST_F(RecordRequests, TableLocksAndExclusiveCursors) {
  const uint32_t mine = Open();
  std::shared_ptr<void> other;
  const uint32_t db = OpenDatabase("DADOS", &other);
  const uint32_t theirs = Open("", "", true, true, &other, db);
  // 0x510 with 2 at offset 4 takes a table lock through mine; 0x512 asks whether the asking cursor
  // holds it, and answers 1 for mine and 0 for theirs.
  ASSERT_EQ(Call(0x510, Image(5, {{0, Le32(mine)}, {4, "\x02"}})).errorCode, 0);
  EXPECT_EQ(Call(0x512, Image(5, {{0, Le32(mine)}, {4, "\x02"}})).data, (std::vector<uint8_t>{1}));
  EXPECT_EQ(Call(other, 0x512, Image(5, {{0, Le32(theirs)}, {4, "\x02"}})).data,
            (std::vector<uint8_t>{0}));
  // While mine holds it, the other cursor can neither take a lock nor insert, both getting
  // kTableLocked; the holder still inserts.
  EXPECT_EQ(Call(other, 0x510, Image(5, {{0, Le32(theirs)}, {4, "\x01"}})).errorCode, 0x3C3E);
  EXPECT_EQ(Insert(theirs, AccountRecord("T"), "", &other).errorCode, 0x3C3E);
  EXPECT_EQ(Insert(mine, AccountRecord("M")).errorCode, 0);
  // 0x511 reads the lock type at offset 5, not 4; a second release finds nothing and gets
  // kUnlockFailed.
  ASSERT_EQ(Call(0x511, Image(6, {{0, Le32(mine)}, {5, "\x02"}})).errorCode, 0);
  EXPECT_EQ(Call(0x511, Image(6, {{0, Le32(mine)}, {5, "\x02"}})).errorCode, 0x2802);
  EXPECT_EQ(Insert(theirs, AccountRecord("T"), "", &other).errorCode, 0);

  // Exclusive: refused while the other connection has the table open.
  const DataReply exclusive = Call(0x500, Image(74, {{0, Le32(db_)}, {4, "\x08" "ACCOUNTS"}, {72, "\x01"}}));
  EXPECT_EQ(exclusive.errorCode, 0x280B);
}

TEST_F(RecordRequests, ATableCopiedOverWhileOpenIsReadAfreshAndTheOldCursorRefused) {
  const uint32_t old = Open();
  InsertCodes(old, {"OLD"});
  // Pradel's way: a template table copied over the file.
  std::filesystem::copy_file(dir_ / "ACCOUNTS.ZED", dir_ / "SAVED.ZED");
  // TEMPLATE is created empty, and its file is then copied over ACCOUNTS.ZED while the old cursor
  // is still open.
  ASSERT_EQ(Create("\x08" "TEMPLATE", false).errorCode, 0);
  std::filesystem::copy_file(dir_ / "TEMPLATE.ZED", dir_ / "ACCOUNTS.ZED",
                             std::filesystem::copy_options::overwrite_existing);
  // A new cursor reads the copied file afresh and finds it empty.
  const uint32_t fresh = Open();
  EXPECT_TRUE(Walk(fresh).empty());
  // The old cursor's reads and writes are both refused with 0x280E rather than served from what
  // the server held.
  EXPECT_EQ(Fetch(0x801, old).errorCode, 0x280E);
  EXPECT_EQ(Insert(old, AccountRecord("LOST")).errorCode, 0x280E);
  ASSERT_EQ(Insert(fresh, AccountRecord("NEW")).errorCode, 0);
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"NEW"}));
}

// A restore done while the server runs: an older copy of the same size written over the file in
// place, after the server's last write and under its open cursor. The cursor's next change is
// refused and nothing is appended; a new cursor is served the restored copy.
TEST_F(RecordRequests, AFileRestoredInPlaceUnderAnOpenCursorIsNeverWritten) {
  const uint32_t c = Open();
  InsertCodes(c, {"NEW"});
  ASSERT_EQ(Create("\x05" "OLDER", false).errorCode, 0);
  std::shared_ptr<void> other;
  const uint32_t otherDb = OpenDatabase("DADOS", &other);
  // The other connection opens OLDER with flags at 72 and 73 and takes the cursor id from the
  // reply's first four bytes.
  const DataReply older = Call(
      other, 0x500,
      Image(74, {{0, Le32(otherDb)}, {4, "\x05" "OLDER"}, {72, "\x01"}, {73, "\x01"}}));
  const uint32_t olderCursor = U32At(older.data, 0);
  // OLDER, now holding OLD, becomes the older copy to restore.
  ASSERT_EQ(Insert(olderCursor, AccountRecord("OLD", "NOLD", 100), "", &other).errorCode, 0);
  const std::vector<uint8_t> restored = storage::testing::ReadFile(dir_ / "OLDER.ZED");
  // The restore must be the same size, so size alone cannot tell the server the file changed.
  ASSERT_EQ(restored.size(), std::filesystem::file_size(dir_ / "ACCOUNTS.ZED"));
  // Waits until the file clock moves past the server's last write, so the restore below lands
  // after it.
  ASSERT_TRUE(storage::testing::WaitForFileClockPast(dir_ / "ACCOUNTS.ZED"));
  storage::testing::WriteFile(dir_ / "ACCOUNTS.ZED", restored);

  // Log lines are cleared so that the first one seen comes from the refused insert, and it must
  // name the file.
  lines_.clear();
  EXPECT_EQ(Insert(c, AccountRecord("LOST")).errorCode, 0x280E);
  // The file is byte for byte the restore: the refused insert appended nothing.
  EXPECT_EQ(storage::testing::ReadFile(dir_ / "ACCOUNTS.ZED"), restored);
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_[0].find((dir_ / "ACCOUNTS.ZED").string()), std::string::npos) << lines_[0];
  // What the server held is not the file: the old cursor reads no more of it.
  EXPECT_EQ(Fetch(0x801, c).errorCode, 0x280E);
  const uint32_t fresh = Open();
  EXPECT_EQ(Walk(fresh), (std::vector<std::string>{"OLD"}));
  ASSERT_EQ(Insert(fresh, AccountRecord("AFTER")).errorCode, 0);
  // AFTER sorts before OLD in ByCode order.
  EXPECT_EQ(CodesInTheFile(), (std::vector<std::string>{"AFTER", "OLD"}));
}

// A commit whose changes to a table went to a file that was since restored in place (an older
// copy of the same size) would count for nothing there: it commits in no table and says why.
TEST_F(RecordRequests, ACommitOverAFileRestoredInPlaceCommitsNowhere) {
  ASSERT_EQ(Create("\x06" "LEDGER", false).errorCode, 0);
  ASSERT_EQ(Create("\x05" "OLDER", false).errorCode, 0);
  {
    // OLDER gets its record through the storage layer directly, inside a block so the table is let
    // go before its bytes are read.
    const auto older = storage::Table::Load((dir_ / "OLDER.ZED").string(), nullptr);
    older->Insert(AccountRecord("OLD").data(), 0, nullptr);
  }
  const std::vector<uint8_t> restored = storage::testing::ReadFile(dir_ / "OLDER.ZED");
  // One pass commits a transaction that touched ACCOUNTS alone, the other one that touched
  // ACCOUNTS and LEDGER; both restore ACCOUNTS before the commit.
  for (const bool withLedger : {false, true}) {
    SCOPED_TRACE(withLedger ? "ACCOUNTS and LEDGER" : "ACCOUNTS alone");
    // Each pass creates ACCOUNTS anew before opening it.
    ASSERT_EQ(Create("\x08" "ACCOUNTS", true).errorCode, 0);
    const uint32_t accounts = Open();
    const DataReply opened = Call(
        0x500, Image(74, {{0, Le32(db_)}, {4, "\x06" "LEDGER"}, {72, "\x01"}, {73, "\x01"}}));
    const uint32_t ledger = U32At(opened.data, 0);
    const std::string txn = Le32(U32At(Call(0x400, Image(5, {{0, Le32(db_)}})).data, 0));
    ASSERT_EQ(Insert(accounts, AccountRecord("T", "TXN")).errorCode, 0);
    if (withLedger) {
      ASSERT_EQ(Insert(ledger, AccountRecord("T", "TXN")).errorCode, 0);
    }
    ASSERT_EQ(restored.size(), std::filesystem::file_size(dir_ / "ACCOUNTS.ZED"));
    ASSERT_TRUE(storage::testing::WaitForFileClockPast(dir_ / "ACCOUNTS.ZED"));
    storage::testing::WriteFile(dir_ / "ACCOUNTS.ZED", restored);

    lines_.clear();
    // The commit is refused with 0x280E, and the log's first line names the restored file.
    EXPECT_EQ(Call(0x401, Image(5, {{0, txn}, {4, "\x01"}})).errorCode, 0x280E);
    ASSERT_FALSE(lines_.empty());
    EXPECT_NE(lines_[0].find((dir_ / "ACCOUNTS.ZED").string()), std::string::npos) << lines_[0];
    EXPECT_EQ(storage::testing::ReadFile(dir_ / "ACCOUNTS.ZED"), restored);
    // LEDGER, though its own file was never touched, keeps none of the transaction's records: the
    // commit lands in no table.
    EXPECT_EQ(AsTheFileHoldsIt("LEDGER")->RecordCount(), 0u);
    EXPECT_TRUE(Walk(ledger).empty());
    // Both cursors close so the next pass opens its own.
    ASSERT_EQ(Simple(0x702, accounts).errorCode, 0);
    ASSERT_EQ(Simple(0x702, ledger).errorCode, 0);
  }
}

}  // namespace
}  // namespace zesrv::data
