/*
 * Tests the cursor requests end to end through the request router, each test opening cursors on
 * the accounts table and checking reply bytes and result codes. A test first inserts records
 * through a cursor, then drives that cursor with request bodies built by `Image` at the offsets
 * the request table gives. The checks follow records by their CODE field, and many of them step
 * with fetch requests: 0x801 moves one record forward, 0x802 one back, and 0x800 reads the record
 * the cursor stands on. Little-endian numbers come from `Le32` and are read back with `U32At`.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/tick.h"
#include "server/data/cursor_testing.h"

namespace zesrv::data {
namespace {

using testing::AccountRecord;
using testing::CodeOf;
using testing::Image;
using testing::kRecordSize;
using testing::Le32;
using testing::U32At;

// Adds request builders shared by several tests; each one packs the fixed header and then appends
// any variable-length key.
class CursorRequests : public testing::CursorTest {
 protected:
  // The size must be the index's key length + 20, or GetBookmark refuses it with 0x2702 and this
  // helper's expectation fails.
  std::vector<uint8_t> Bookmark(uint32_t cursor, uint32_t size) {
    const DataReply r = Call(0x703, Image(8, {{0, Le32(cursor)}, {4, Le32(size)}}));
    EXPECT_EQ(r.errorCode, 0);
    return r.data;
  }
  // 0x808 with a record image (direct key 0) or a key image.
  DataReply RecordForKey(uint32_t cursor, bool direct, uint32_t fields, uint32_t partial,
                         const std::vector<uint8_t>& key) {
    // The fixed part is 25 bytes, and the key or record image follows it directly; the length at
    // 17 tells the server how many bytes to take.
    std::vector<uint8_t> body = Image(25, {{0, Le32(cursor)},
                                           {4, direct ? "\x01" : "\x00"},
                                           {5, Le32(fields)},
                                           {9, Le32(partial)},
                                           {13, kRecordSize},
                                           {17, Le32(static_cast<uint32_t>(key.size()))}});
    body.insert(body.end(), key.begin(), key.end());
    return Call(0x808, body);
  }
  // Builds a 0x705 body: the one-byte search kind at 4 (0 equal, 1 greater, 2 greater or equal)
  // and the key bytes from offset 18.
  DataReply SetToKey(uint32_t cursor, std::string_view search, bool direct, uint32_t fields,
                     uint32_t partial, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> body = Image(18, {{0, Le32(cursor)},
                                           {4, search},
                                           {5, direct ? "\x01" : "\x00"},
                                           {6, Le32(fields)},
                                           {10, Le32(partial)},
                                           {14, Le32(static_cast<uint32_t>(key.size()))}});
    body.insert(body.end(), key.begin(), key.end());
    return Call(0x705, body);
  }
};

// Index names are case-insensitive here: "BYCODE" finds ByCode. An empty name falls back to the id
// at 68.
TEST_F(CursorRequests, OpenCursorReply) {
  // Length-prefixed names: "\x08" is the length of "accounts". Flag 72 asks for read-write and
  // flag 73 for shared use.
  const DataReply reply = Call(0x500, Image(74, {{0, Le32(db_)},
                                                 {4, "\x08" "accounts"},
                                                 {36, "\x06" "BYCODE"},
                                                 {72, "\x01"},
                                                 {73, "\x01"}}));
  ASSERT_EQ(reply.errorCode, 0);
  EXPECT_TRUE(reply.isStream);
  const std::vector<uint8_t> dictionary = storage::testing::AccountsDictionary();
  // Stream reply layout: u32 cursor id, then the dictionary bytes, then the u32 index number, so 4
  // + dictionary + 4.
  ASSERT_EQ(reply.data.size(), 4 + dictionary.size() + 4);
  EXPECT_NE(U32At(reply.data, 0), 0u);
  EXPECT_EQ(std::vector<uint8_t>(reply.data.begin() + 4, reply.data.end() - 4), dictionary);
  EXPECT_EQ(U32At(reply.data, reply.data.size() - 4), 1u);  // ByCode is index 1
  // By number.
  const DataReply byId = Call(0x500, Image(74, {{0, Le32(db_)}, {4, "\x08" "ACCOUNTS"},
                                                {68, "\x02\x00\x00\x00"}, {73, "\x01"}}));
  EXPECT_EQ(U32At(byId.data, byId.data.size() - 4), 2u);

  const auto refused = [&](std::string_view table, std::string_view index, std::string_view id) {
    return Call(0x500, Image(74, {{0, Le32(db_)}, {4, table}, {36, index}, {68, id}, {73, "\x01"}}));
  };
  EXPECT_EQ(refused("\x08" "ACCOUNTS", "\x04" "NONE", "").errorCode, 0x270D);
  // Id 9 is past the table's last index, so IndexByNameOrId throws kNoSuchIndex (0x270D).
  EXPECT_EQ(refused("\x08" "ACCOUNTS", "", "\x09\x00\x00\x00").errorCode, 0x270D);
  EXPECT_EQ(refused("\x05" "OTHER", "", "").errorCode, 0x2728);
  // A 73-byte body falls one byte short of the 74 that OpenCursor's body.Need(74) asks for.
  EXPECT_EQ(Call(0x500, Image(73, {{0, Le32(db_)}, {4, "\x08" "ACCOUNTS"}})).errorCode, 0x3C02);
  const DataReply failed = refused("\x05" "OTHER", "", "");
  // A failed open carries no data, so no partial reply leaks out.
  EXPECT_TRUE(failed.data.empty());
}

TEST_F(CursorRequests, FetchForwardsAndBackwardsInIndexOrder) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"M", "b", "Z", "a"});
  // ByCode orders case-insensitively: "a" < "b" < "M" < "Z". Index 0, walked next, keeps insertion
  // order.
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"a", "b", "M", "Z"}));
  EXPECT_EQ(Walk(c, false), (std::vector<std::string>{"Z", "M", "b", "a"}));
  const uint32_t seq = Open("", "", false);
  EXPECT_EQ(Walk(seq), (std::vector<std::string>{"M", "b", "Z", "a"}));

  // Record size 0: the cursor moves, nothing comes back.
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  // A fetch with no record-size field (size 0) still advances the cursor; the 0x800 read that
  // follows shows it landed on "a".
  const DataReply moved = Call(0x801, Image(13, {{0, Le32(c)}}));
  EXPECT_EQ(moved.errorCode, 0);
  EXPECT_TRUE(moved.data.empty());
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "a");
  // A record size below the record's: that many bytes.
  const DataReply cut = Call(0x801, Image(13, {{0, Le32(c)}, {4, "\x05\x00\x00\x00"}}));
  EXPECT_EQ(cut.data.size(), 5u);
  // The record count is 4: no range and no filter, so every record counts.
  EXPECT_EQ(Simple(0x517, c).data, (std::vector<uint8_t>{4, 0, 0, 0}));
  EXPECT_EQ(Simple(0x702, c).errorCode, 0);
  // A second close finds no cursor (0x3C0A), and any later request on that id gets the same code.
  EXPECT_EQ(Simple(0x702, c).errorCode, 0x3C0A);
  EXPECT_EQ(Fetch(0x801, c).errorCode, 0x3C0A);
}

TEST_F(CursorRequests, BookmarksComeBackAndCompare) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"A", "B", "C"});
  // 24 is not 12 + 20, so the size check in GetBookmark answers 0x2702 before it looks at the
  // position.
  EXPECT_EQ(Call(0x703, Image(8, {{0, Le32(c)}, {4, Le32(24)}})).errorCode, 0x2702);
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  const std::vector<uint8_t> first = Bookmark(c, 32);  // key length 12 + 20
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first[0], 1);  // the key: CODE "A" ...
  EXPECT_EQ(first[1], 'A');
  EXPECT_EQ(first[11], 0xFE);  // ... and its flag byte
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  const std::vector<uint8_t> third = Bookmark(c, 32);

  const auto compare = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> body = Image(8, {{0, Le32(c)}, {4, Le32(32)}});
    body.insert(body.end(), a.begin(), a.end());
    body.insert(body.end(), b.begin(), b.end());
    return Call(0x709, body);
  };
  // CompareBookmarks sends the i32 through a u32 cast, so -1 comes back as four 0xFF bytes.
  EXPECT_EQ(compare(first, third).data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(compare(third, first).data, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(compare(third, third).data, (std::vector<uint8_t>{0, 0, 0, 0}));

  std::vector<uint8_t> body = Image(8, {{0, Le32(c)}, {4, Le32(32)}});
  body.insert(body.end(), first.begin(), first.end());
  // Going to the first bookmark puts the cursor on "A". The next 0x801 then gives "B", which shows
  // that it stands on the record and not at a crack.
  EXPECT_EQ(Call(0x704, body).errorCode, 0);
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "A");
  EXPECT_EQ(CodeOf(Fetch(0x801, c).data.data()), "B");
  // Flipping one key byte breaks the CRC-32 over bytes 0..k+15, so the bookmark is refused with
  // 0x2729.
  body[8 + 3] ^= 1;  // not a bookmark this server made
  EXPECT_EQ(Call(0x704, body).errorCode, 0x2729);
  // A bookmark of another cursor of the same table is good here too; of another table not.
  const uint32_t other = Open("\x06" "ByCode");
  std::vector<uint8_t> onOther = Image(8, {{0, Le32(other)}, {4, Le32(32)}});
  onOther.insert(onOther.end(), third.begin(), third.end());
  // The second cursor shares the loaded table and so its tag; it is on the same index too, so the
  // bookmark's key fits.
  EXPECT_EQ(Call(0x704, onOther).errorCode, 0);
  EXPECT_EQ(CodeOf(Fetch(0x800, other).data.data()), "C");
}

TEST_F(CursorRequests, KeySearchFoundAndNotFound) {
  const uint32_t c = Open("\x06" "ByName");
  ASSERT_EQ(Insert(c, AccountRecord("1", "SMITH", 300)).errorCode, 0);
  ASSERT_EQ(Insert(c, AccountRecord("2", "SMALL", 100)).errorCode, 0);
  ASSERT_EQ(Insert(c, AccountRecord("3", "SMITH", 100)).errorCode, 0);
  ASSERT_EQ(Insert(c, AccountRecord("4", "JONES", 50)).errorCode, 0);

  // A record image with NAME: the first SMITH in key order (amount 100).
  const DataReply found = RecordForKey(c, false, 1, 0, AccountRecord("", "SMITH"));
  ASSERT_EQ(found.errorCode, 0);
  EXPECT_EQ(CodeOf(found.data.data()), "3");
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "3");  // the cursor is on it
  // Both fields.
  EXPECT_EQ(CodeOf(RecordForKey(c, false, 2, 0, AccountRecord("", "SMITH", 300)).data.data()), "1");
  // The first two characters of NAME.
  EXPECT_EQ(CodeOf(RecordForKey(c, false, 0, 2, AccountRecord("", "SMXX")).data.data()), "2");
  const DataReply missing = RecordForKey(c, false, 1, 0, AccountRecord("", "BROWN"));
  EXPECT_EQ(missing.errorCode, 0x2206);
  EXPECT_TRUE(missing.data.empty());
  // A failed find leaves the cursor where the previous find put it, on code 2.
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "2");  // not moved
  // ByName has two key fields, so a count of 3 is too many (0x2737). A 58-byte image is too short
  // to be a record (0x2736).
  EXPECT_EQ(RecordForKey(c, false, 3, 0, AccountRecord("", "SMITH")).errorCode, 0x2737);
  EXPECT_EQ(RecordForKey(c, false, 1, 0, std::vector<uint8_t>(58)).errorCode, 0x2736);

  // A key image: NAME (31 bytes), AMOUNT (8), flag byte (bit 0 NAME, bit 1 AMOUNT, set = null).
  std::vector<uint8_t> key(40, 0);
  key[0] = 5;
  std::copy_n("JONES", 5, key.begin() + 1);
  key[39] = 0xFE;
  // As a key image, one field with a set flag bit for AMOUNT (null) still finds JONES, code 4.
  EXPECT_EQ(CodeOf(RecordForKey(c, true, 1, 0, key).data.data()), "4");

  // To the key, then onward; greater skips every equal key.
  ASSERT_EQ(SetToKey(c, "\x02", false, 1, 0, AccountRecord("", "SMA")).errorCode, 0);
  EXPECT_EQ(CodeOf(Fetch(0x801, c).data.data()), "2");
  // Greater "SMALL" sets the crack after every SMALL, so the next move is the first SMITH, code 3.
  ASSERT_EQ(SetToKey(c, "\x01", false, 1, 0, AccountRecord("", "SMALL")).errorCode, 0);
  EXPECT_EQ(CodeOf(Fetch(0x801, c).data.data()), "3");
  EXPECT_EQ(Fetch(0x800, c).errorCode, 0);
  ASSERT_EQ(SetToKey(c, "\x01", false, 1, 0, AccountRecord("", "SMALL")).errorCode, 0);
  // At a crack there is no current record; the prior move from the crack after SMALL returns SMALL
  // itself.
  EXPECT_EQ(Fetch(0x800, c).errorCode, 0x2205);  // a crack
  EXPECT_EQ(CodeOf(Fetch(0x802, c).data.data()), "2");
  // Equal with no match answers 0x2206 but still takes the crack before the first greater key, so
  // the next record is SMITH code 3.
  EXPECT_EQ(SetToKey(c, "\x00", false, 1, 0, AccountRecord("", "SMB")).errorCode, 0x2206);
  EXPECT_EQ(CodeOf(Fetch(0x801, c).data.data()), "3");

  // Index 0 searches by the sequence number, given as a key.
  const uint32_t seq = Open("", "", true);
  EXPECT_EQ(RecordForKey(seq, false, 0, 0, AccountRecord("", "X")).errorCode, 0x2740);
  // On index 0 the key image is the 4-byte sequence number: 2 picks the second record inserted,
  // code "2".
  EXPECT_EQ(CodeOf(RecordForKey(seq, true, 0, 0, {2, 0, 0, 0}).data.data()), "2");
}

TEST_F(CursorRequests, RangesKeepTheCursorToTheirKeys) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"A", "B", "C", "D", "E"});
  const auto setRange = [&](std::optional<std::string> from, bool fromIn,
                            std::optional<std::string> to, bool toIn) {
    // An absent bound is sent with length 0, which SetRange reads as no bound on that side.
    const std::vector<uint8_t> start = from ? AccountRecord(*from) : std::vector<uint8_t>();
    const std::vector<uint8_t> end = to ? AccountRecord(*to) : std::vector<uint8_t>();
    // Flag 4 (key image) stays 0, so both bounds are record images, each with field count 1 at
    // offsets 5 and 18.
    std::vector<uint8_t> body = Image(31, {{0, Le32(c)},
                                           {5, "\x01\x00\x00\x00"},
                                           {13, Le32(static_cast<uint32_t>(start.size()))},
                                           {17, fromIn ? "\x01" : "\x00"},
                                           {18, "\x01\x00\x00\x00"},
                                           {26, Le32(static_cast<uint32_t>(end.size()))},
                                           {30, toIn ? "\x01" : "\x00"}});
    body.insert(body.end(), start.begin(), start.end());
    body.insert(body.end(), end.begin(), end.end());
    return Call(0x707, body);
  };
  ASSERT_EQ(setRange("B", true, "D", true).errorCode, 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(Walk(c, false), (std::vector<std::string>{"D", "C", "B"}));
  EXPECT_EQ(Simple(0x517, c).data, (std::vector<uint8_t>{3, 0, 0, 0}));
  // Exclusive at both ends drops B and D and leaves only C.
  ASSERT_EQ(setRange("B", false, "D", false).errorCode, 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"C"}));
  ASSERT_EQ(setRange(std::nullopt, true, "b", true).errorCode, 0);  // case folded
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(setRange("d", true, std::nullopt, true).errorCode, 0);
  EXPECT_EQ(Walk(c, false), (std::vector<std::string>{"E", "D"}));
  // Outside the range the current record is not found.
  const std::vector<uint8_t> key = AccountRecord("A");
  // "A" lies below the range start "D", so the find answers 0x2206 even though the record exists.
  EXPECT_EQ(RecordForKey(c, false, 1, 0, key).errorCode, 0x2206);
  // Resetting the range removes both bounds; the walk sees all five records again.
  ASSERT_EQ(Simple(0x708, c).errorCode, 0);
  EXPECT_EQ(Walk(c).size(), 5u);
}

TEST_F(CursorRequests, SwitchIndexStayingOnTheRecord) {
  const uint32_t c = Open("\x06" "ByCode");
  ASSERT_EQ(Insert(c, AccountRecord("A", "ZED")).errorCode, 0);
  ASSERT_EQ(Insert(c, AccountRecord("B", "ANN")).errorCode, 0);
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);  // A
  const auto switchTo = [&](std::string_view name, std::string_view stay) {
    return Call(0x706, Image(41, {{0, Le32(c)}, {4, name}, {40, stay}}));
  };
  // Switching with stay keeps the cursor on record A, now found by its NAME "ZED" in ByName.
  ASSERT_EQ(switchTo("\x06" "byname", "\x01").errorCode, 0);
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "A");
  EXPECT_EQ(Fetch(0x801, c).errorCode, 0x2202);  // A (ZED) is last by name
  // ByName's key is 40 bytes (31 name + 8 amount + 1 flag byte), so its bookmark is 60.
  EXPECT_EQ(Bookmark(c, 60).size(), 60u);         // key length 40 + 20
  // After the failed forward move the cursor stands at the end, not on a record, so staying is
  // refused with 0x2205.
  EXPECT_EQ(switchTo("\x06" "ByCode", "\x01").errorCode, 0x2205);  // at the end: no record
  // Without stay the switch starts at the beginning and drops any range.
  ASSERT_EQ(switchTo("\x06" "ByCode", "").errorCode, 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(switchTo("\x04" "NONE", "").errorCode, 0x270D);
}

TEST_F(CursorRequests, ACloneMovesOnItsOwnAndTheCursorFollowsIt) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"A", "B", "C"});
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, c).errorCode, 0);
  // The read-write flag at 4 is zero, so the clone is read-only.
  const DataReply cloned = Call(0x70A, Image(5, {{0, Le32(c)}}));
  ASSERT_EQ(cloned.errorCode, 0);
  const uint32_t clone = U32At(cloned.data, 0);
  EXPECT_EQ(CodeOf(Fetch(0x800, clone).data.data()), "A");
  ASSERT_EQ(Fetch(0x801, clone).errorCode, 0);
  ASSERT_EQ(Fetch(0x801, clone).errorCode, 0);
  // The clone moved twice, to C, while the source stays on A: their positions are independent.
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "A");
  // A read-only clone changes nothing.
  EXPECT_EQ(Insert(clone, AccountRecord("X")).errorCode, 0x2A0B);
  // This cursor moved to the clone's record.
  ASSERT_EQ(Call(0x70B, Image(8, {{0, Le32(clone)}, {4, Le32(c)}})).errorCode, 0);
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "C");
  // An unknown target id answers 0x3C0A.
  EXPECT_EQ(Call(0x70B, Image(8, {{0, Le32(clone)}, {4, Le32(9999)}})).errorCode, 0x3C0A);
}

// A tree for "AMOUNT > <value>": a binary node (greater) over a field node and a constant (a
// double), then the literals "AMOUNT\0" and the value.
std::vector<uint8_t> AmountAbove(double value) {
  // 63 bytes: the literals start at 48, "AMOUNT\0" takes 7, and the 8-byte double starts at 48 + 7
  // = 55.
  std::vector<uint8_t> tree = Image(63, {
      {0, "\x02\x00"},  {2, "\x3F\x00"},  {4, "\x03\x00"},  {6, "\x0A\x00"},  {8, "\x30\x00"},
      // node 0: binary, greater, operands at 12 and 24
      {10, "\x02\x00\x00\x00"}, {14, "\x05\x00\x00\x00"}, {18, "\x0C\x00"}, {20, "\x18\x00"},
      // node 12: field 3 (AMOUNT), name at literal 0
      {22, "\x04\x00\x00\x00"}, {30, "\x03\x00"}, {32, "\x00\x00"},
      // node 24: constant, type 7 (floating point), 8 bytes at literal 7
      {34, "\x05\x00\x00\x00"}, {42, "\x07\x00"}, {44, "\x08\x00"}, {46, "\x07\x00"},
      {48, std::string_view("AMOUNT\0", 7)},
  });
  // The double is copied in host byte order into the constant's literal.
  std::memcpy(tree.data() + 55, &value, 8);
  return tree;
}

// A clock that moves 10 ms each time it is read.
class SteppingClock : public win::TickClock {
 public:
  // Each read adds 10 ms, so a 25 ms time-out is passed within a few looks whatever the move does.
  uint64_t NowMs() override { return now_ += 10; }

 private:
  uint64_t now_ = 1000;
};

TEST_F(CursorRequests, ServerFilterAndItsTimeOut) {
  const uint32_t c = Open("\x06" "ByCode");
  for (int i = 0; i < 20; ++i) {
    const std::string code = std::string(1, static_cast<char>('A' + i));
    // Only code 'A' + 17 = "R" has an amount above 100.
    ASSERT_EQ(Insert(c, AccountRecord(code, "N", i == 17 ? 5000000 : 10000)).errorCode, 0);
  }
  const auto filter = [&](uint32_t timeoutMs, const std::vector<uint8_t>& tree) {
    std::vector<uint8_t> body = Image(8, {{0, Le32(c)}, {4, Le32(timeoutMs)}});
    body.insert(body.end(), tree.begin(), tree.end());
    return Call(0x70C, body);
  };
  ASSERT_EQ(filter(0, AmountAbove(100.0)).errorCode, 0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"R"}));
  EXPECT_EQ(Simple(0x517, c).data, (std::vector<uint8_t>{1, 0, 0, 0}));

  // With a time-out of 25 ms and a clock that moves 10 ms a look, a move gives up after a few
  // records; the moves that follow go on from there and find the record.
  ASSERT_EQ(filter(25, AmountAbove(100.0)).errorCode, 0);
  SteppingClock clock;
  // The scoped clock stands in for the tick clock until the end of the test, and the filter's
  // time-outs read it.
  win::ScopedTickClock scoped(clock);
  ASSERT_EQ(Simple(0x700, c).errorCode, 0);
  int timeOuts = 0;
  DataReply r;
  // Each time-out leaves the cursor on the last record looked at, so repeated moves make progress;
  // the cap of 20 stops a loop that never finds R.
  while ((r = Fetch(0x801, c)).errorCode == 0x3C54) {
    EXPECT_TRUE(r.data.empty());
    ASSERT_LT(++timeOuts, 20);
  }
  EXPECT_GT(timeOuts, 0);
  ASSERT_EQ(r.errorCode, 0);
  EXPECT_EQ(CodeOf(r.data.data()), "R");

  // An empty tree clears the filter.
  ASSERT_EQ(filter(0, Image(10, {{0, "\x02\x00"}, {2, "\x0A\x00"}})).errorCode, 0);
  EXPECT_EQ(Walk(c).size(), 20u);

  std::vector<uint8_t> unknownField = AmountAbove(1);
  // Renaming the literal and pointing the field node at number 9 names a field the table lacks,
  // which gives 0x3C51.
  std::copy_n("AMOUNX", 6, unknownField.begin() + 48);
  unknownField[30] = 9;
  EXPECT_EQ(filter(0, unknownField).errorCode, 0x3C51);
  std::vector<uint8_t> loop = AmountAbove(1);
  // An operand that points back at its own node makes a cycle, which the parser refuses as a tree
  // that does not hold together.
  loop[18] = 0;  // node 0's first operand is node 0
  EXPECT_EQ(filter(0, loop).errorCode, 0x3C50);
  std::vector<uint8_t> outside = AmountAbove(1);
  // A literal offset of 0x40 = 64 lies past the end of the 63-byte tree.
  outside[46] = 0x40;  // the constant's literal past the end
  EXPECT_EQ(filter(0, outside).errorCode, 0x3C50);
}

TEST_F(CursorRequests, AnIndexAddedThroughACursorAndDeleted) {
  const uint32_t c = Open("\x06" "ByCode");
  InsertCodes(c, {"B", "A"});
  // Descriptor at 40: name at +4, field count at +108, field 3 (ID) at +112, duplicates +176,
  // descending (ascending 0 at +177).
  const DataReply added = Call(0x519, Image(219, {{0, Le32(db_)},
                                                  {4, Le32(c)},
                                                  {40 + 4, "\x06" "IdDown"},
                                                  {40 + 108, "\x01\x00\x00\x00"},
                                                  {40 + 112, "\x03\x00\x00\x00"},
                                                  {40 + 176, "\x01"}}));
  ASSERT_EQ(added.errorCode, 0);
  // The reply data of 0x519 is sent back as the 4-byte body of 0x303.
  const DataReply status = Call(0x303, Image(4, {{0, std::string(added.data.begin(), added.data.end())}}));
  EXPECT_EQ(status.data[28], 1);
  ASSERT_EQ(Call(0x706, Image(41, {{0, Le32(c)}, {4, "\x06" "IdDown"}})).errorCode, 0);
  // IdDown sorts ID descending, so the record inserted second (A, id 2) comes first.
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"A", "B"}));  // ids 2, 1 descending

  // Deleting the index the cursor is on puts it on index 0; a cursor on a later index moves down.
  const uint32_t byName = Open("\x06" "ByName");
  // Deleting index 3 by number (offset 72) drops c, which stood on it, back to index 0, that is
  // insertion order.
  ASSERT_EQ(Call(0x51A, Image(76, {{0, Le32(db_)}, {4, Le32(c)}, {72, "\x03\x00\x00\x00"}}))
                .errorCode,
            0);
  EXPECT_EQ(Walk(c), (std::vector<std::string>{"B", "A"}));
  // Deleting ByCode by name at 40 shifts ByName down one place; the 60-byte bookmark shows byName
  // still uses ByName's 40-byte key.
  ASSERT_EQ(Call(0x51A, Image(76, {{0, Le32(db_)}, {4, Le32(c)}, {40, "\x06" "ByCode"}}))
                .errorCode,
            0);
  EXPECT_EQ(Bookmark(byName, 60).size(), 60u);  // still on ByName, now index 1
}

}  // namespace
}  // namespace zesrv::data
