#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/data/cursor_testing.h"

namespace zesrv::data {
namespace {

using testing::AccountRecord;
using testing::Image;
using testing::Le32;
using testing::U32At;

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class BlobRequests : public testing::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    mine_ = Open(
        "\x06"
        "ByCode");
    theirDb_ = OpenDatabase("DADOS", &other_);
    theirs_ = Open(
        "\x06"
        "ByCode",
        "", true, true, &other_, theirDb_);
  }

  std::shared_ptr<void>& Of(bool mine) { return mine ? connection_ : other_; }
  uint32_t CursorOf(bool mine) const { return mine ? mine_ : theirs_; }

  // 0x600: the new BLOB's number (0 when refused).
  uint32_t Make(bool mine = true) {
    const DataReply made = Call(Of(mine), 0x600, Image(4, {{0, Le32(CursorOf(mine))}}));
    EXPECT_EQ(made.errorCode, 0);
    return made.data.size() == 4 ? U32At(made.data, 0) : 0;
  }
  uint16_t Put(uint32_t blob, uint32_t offset, const Bytes& bytes, bool mine = true) {
    Bytes body = Image(16, {{0, Le32(CursorOf(mine))},
                            {4, Le32(blob)},
                            {8, Le32(offset)},
                            {12, Le32(static_cast<uint32_t>(bytes.size()))}});
    body.insert(body.end(), bytes.begin(), bytes.end());
    return Call(Of(mine), 0x605, body).errorCode;
  }
  uint16_t Truncate(uint32_t blob, uint32_t length, bool mine = true) {
    return Call(Of(mine), 0x604,
                Image(12, {{0, Le32(CursorOf(mine))}, {4, Le32(blob)}, {8, Le32(length)}}))
        .errorCode;
  }
  uint16_t Free(uint32_t blob, bool mine = true) {
    return Call(Of(mine), 0x608, Image(9, {{0, Le32(CursorOf(mine))}, {4, Le32(blob)}})).errorCode;
  }
  // The whole BLOB as the cursor sees it; the result code of its size request when it fails.
  Bytes Read(uint32_t blob, bool mine = true, uint16_t* failure = nullptr) {
    const DataReply size =
        Call(Of(mine), 0x603, Image(8, {{0, Le32(CursorOf(mine))}, {4, Le32(blob)}}));
    if (failure) *failure = size.errorCode;
    if (size.errorCode != 0 || U32At(size.data, 0) == 0) return {};
    const DataReply read = Call(
        Of(mine), 0x602,
        Image(16, {{0, Le32(CursorOf(mine))}, {4, Le32(blob)}, {12, Le32(U32At(size.data, 0))}}));
    EXPECT_EQ(read.errorCode, 0);
    return read.data.size() > 4 ? Bytes(read.data.begin() + 4, read.data.end()) : Bytes{};
  }
  uint16_t ReadFailure(uint32_t blob, bool mine = true) {
    uint16_t failure = 0;
    Read(blob, mine, &failure);
    return failure;
  }
  // The BLOB in the table file as a server started afresh would read it (empty when missing).
  Bytes InTheFile(uint32_t blob) {
    const auto table = AsTheFileHoldsIt();
    return table->Blob(blob) ? *table->Blob(blob) : Bytes{};
  }
  // Record "A" named `name`, holding `blob` as its memo, inserted through my cursor.
  void InsertA(uint32_t blob, const std::string& name = "NAME") {
    ASSERT_EQ(Insert(mine_, AccountRecord("A", name, 1, std::nullopt, blob)).errorCode, 0);
  }
  // My cursor on A, with the lock byte given (0 none, 2 write).
  void OnA(std::string_view lock) {
    ASSERT_EQ(Simple(0x700, mine_).errorCode, 0);
    ASSERT_EQ(Fetch(0x801, mine_).errorCode, 0);
    ASSERT_EQ(Fetch(0x800, mine_, lock).errorCode, 0);
  }

  std::shared_ptr<void> other_;
  uint32_t mine_ = 0, theirs_ = 0, theirDb_ = 0;
};

TEST_F(BlobRequests, WrittenAndReadBackInPieces) {
  const uint32_t blob = Make();
  ASSERT_EQ(Put(blob, 0, Text("HELLO")), 0);
  EXPECT_EQ(Call(0x603, Image(8, {{0, Le32(mine_)}, {4, Le32(blob)}})).data, (Bytes{5, 0, 0, 0}));
  // A read of 100 bytes from offset 1: what there is.
  const DataReply read =
      Call(0x602, Image(16, {{0, Le32(mine_)}, {4, Le32(blob)}, {8, Le32(1)}, {12, Le32(100)}}));
  ASSERT_EQ(read.errorCode, 0);
  EXPECT_EQ(read.data, (Bytes{4, 0, 0, 0, 'E', 'L', 'L', 'O'}));
  EXPECT_EQ(Call(0x602, Image(16, {{0, Le32(mine_)}, {4, Le32(blob)}, {8, Le32(5)}, {12, Le32(1)}}))
                .errorCode,
            0x2207);
  ASSERT_EQ(Truncate(blob, 2), 0);
  EXPECT_EQ(Truncate(blob, 9), 0x271F);
  EXPECT_EQ(Put(blob, 9, Text("!")), 0x270E);
  EXPECT_EQ(Put(blob, 0x10000000, Text("!")), 0x270E);
  EXPECT_EQ(Read(blob), Text("HE"));
  EXPECT_EQ(ReadFailure(blob + 7), 0x272E);
  // Kept with the record that holds it; freeing it after the post finds nothing to drop.
  InsertA(blob);
  EXPECT_EQ(Free(blob), 0);
  ASSERT_EQ(Simple(0x702, mine_).errorCode, 0);
  mine_ = Open();
  EXPECT_EQ(Read(blob), Text("HE"));
  EXPECT_EQ(InTheFile(blob), Text("HE"));
}

// A memo edit stays with the cursor until the record is posted, and a cancel (the lock released,
// the BLOB freed) leaves it as it was: in the table, for every cursor, and in the file at every
// moment, so a server killed halfway through an edit keeps the old memo beside the old values.
TEST_F(BlobRequests, AMemoEditWaitsForThePostAndVanishesOnCancel) {
  const Bytes old(300000, 'o');
  const uint32_t memo = Make();
  ASSERT_EQ(Put(memo, 0, old), 0);
  EXPECT_EQ(ReadFailure(memo, false), 0x272E);  // no one else sees a BLOB before its record
  InsertA(memo, "OLD");
  EXPECT_EQ(Read(memo, false), old);

  // The client's edit: the record write-locked, the memo emptied, then written.
  OnA("\x02");
  ASSERT_EQ(Truncate(memo, 0), 0);
  EXPECT_EQ(InTheFile(memo), old);
  ASSERT_EQ(Put(memo, 0, Text("new")), 0);
  EXPECT_EQ(Read(memo), Text("new"));
  EXPECT_EQ(Read(memo, false), old);
  EXPECT_EQ(InTheFile(memo), old);
  // Cancel.
  ASSERT_EQ(Call(0x803, Image(5, {{0, Le32(mine_)}})).errorCode, 0);
  ASSERT_EQ(Free(memo), 0);
  EXPECT_EQ(Read(memo), old);
  EXPECT_EQ(Read(memo, false), old);
  EXPECT_EQ(InTheFile(memo), old);

  // Edited again and posted: the memo and the record's other values change together.
  OnA("\x02");
  ASSERT_EQ(Truncate(memo, 0), 0);
  ASSERT_EQ(Put(memo, 0, Text("posted")), 0);
  ASSERT_EQ(Modify(mine_, AccountRecord("A", "NEW", 1, 1, memo), true).errorCode, 0);
  ASSERT_EQ(Free(memo), 0);  // as the client frees a modified BLOB after the post
  EXPECT_EQ(Read(memo, false), Text("posted"));
  EXPECT_EQ(InTheFile(memo), Text("posted"));
  {
    const auto file = AsTheFileHoldsIt();
    const uint8_t* a = file->Records().Image(*file->FindSeq(1));
    EXPECT_EQ(
        std::string(a + storage::testing::kNameOffset + 1, a + storage::testing::kNameOffset + 4),
        "NEW");
  }

  // A new record's memo, cancelled before its insert, is gone.
  const uint32_t never = Make();
  ASSERT_EQ(Put(never, 0, Text("draft")), 0);
  ASSERT_EQ(Free(never), 0);
  EXPECT_EQ(ReadFailure(never), 0x272E);
  EXPECT_EQ(Insert(mine_, AccountRecord("B", "B", 1, std::nullopt, never)).errorCode, 0);
  EXPECT_EQ(ReadFailure(never), 0x272E);
  EXPECT_TRUE(InTheFile(never).empty());
}

// A BLOB request that changes data meets the locks a change of its record meets.
TEST_F(BlobRequests, AChangeIsRefusedWhileARecordHoldingTheBlobIsLockedElsewhere) {
  const uint32_t memo = Make();
  ASSERT_EQ(Put(memo, 0, Text("mine")), 0);
  InsertA(memo);
  OnA("\x02");
  EXPECT_EQ(Truncate(memo, 0, false), 0x3C3D);
  EXPECT_EQ(Put(memo, 0, Text("theirs"), false), 0x3C3D);
  EXPECT_EQ(Read(memo, false), Text("mine"));  // reading is free
  ASSERT_EQ(Call(0x803, Image(5, {{0, Le32(mine_)}})).errorCode, 0);

  // Held by an open transaction that changed the record.
  const std::string txn = Le32(U32At(Call(0x400, Image(5, {{0, Le32(db_)}})).data, 0));
  OnA("");
  ASSERT_EQ(Modify(mine_, AccountRecord("A", "TXN", 1, 1, memo), false).errorCode, 0);
  EXPECT_EQ(Put(memo, 0, Text("theirs"), false), 0x3C3D);
  ASSERT_EQ(Call(0x401, Image(5, {{0, txn}, {4, "\x01"}})).errorCode, 0);

  // Under a table lock.
  ASSERT_EQ(Call(0x510, Image(5, {{0, Le32(mine_)}, {4, "\x02"}})).errorCode, 0);
  EXPECT_EQ(Put(memo, 0, Text("theirs"), false), 0x3C3E);
  EXPECT_EQ(Call(other_, 0x600, Image(4, {{0, Le32(theirs_)}})).errorCode, 0x3C3E);
  ASSERT_EQ(Call(0x511, Image(6, {{0, Le32(mine_)}, {4, "\x01"}})).errorCode, 0);

  // Free again: their change is theirs until they post it.
  EXPECT_EQ(Put(memo, 0, Text("theirs"), false), 0);
  EXPECT_EQ(Read(memo), Text("mine"));
  EXPECT_EQ(InTheFile(memo), Text("mine"));
}

// The sequence that made a table unreadable: a BLOB made and written inside a transaction, written
// by another connection outside it, then posted and committed. The BLOB is no one else's until its
// record is posted, and no one else's to change until the transaction ends, so the file replays
// to what the server served.
TEST_F(BlobRequests, ABlobOfATransactionIsNoOneElsesAndTheFileReplays) {
  const std::string txn = Le32(U32At(Call(0x400, Image(5, {{0, Le32(db_)}})).data, 0));
  const uint32_t memo = Make();
  ASSERT_EQ(Put(memo, 0, Text("from the transaction")), 0);
  EXPECT_EQ(Put(memo, 0, Text("outside")), 0);  // the transaction's own cursor: fine
  EXPECT_EQ(Put(memo, 0, Text("B's"), false), 0x272E);
  InsertA(memo);
  EXPECT_EQ(Put(memo, 0, Text("B's"), false), 0x3C3D);
  ASSERT_EQ(Call(0x401, Image(5, {{0, txn}, {4, "\x01"}})).errorCode, 0);

  const auto file = AsTheFileHoldsIt();
  ASSERT_EQ(file->RecordCount(), 1u);
  ASSERT_NE(file->Blob(memo), nullptr);
  EXPECT_EQ(*file->Blob(memo), Text("outsidee transaction"));
  EXPECT_EQ(Read(memo, false), Text("outsidee transaction"));
}

}  // namespace
}  // namespace zesrv::data
