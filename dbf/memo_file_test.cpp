/*
 * Tests TMemoFile reading and writing, both on fixture files from disk and on memo images built in
 * memory with BuildMemoHeader and Put. Reads go through ReadText, which also checks that ReadMemo
 * leaves the target stream rewound. Writes go through MemoWriteTest::Write, which returns the
 * block that WriteMemo chose. Version class 0 memos end at a pair of 0x1A bytes, a zero byte or
 * the end of the file. Class 1 memos carry a stored length that is checked against the file. A
 * rewrite stays in place when it fits and otherwise moves to fresh blocks, and the header's next
 * free block follows the writes, even across a reopen.
 */
#include "dbf/memo_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_errors.h"
#include "dbf/test_tables.h"
#include "platform/testing/test_support.h"

namespace dbf {
namespace {

using testing::BuildMemoHeader;

// Copies the memo out of the stream's buffer as raw bytes, so zero bytes or 0x1A bytes inside the
// text survive into the string.
std::string ReadText(TMemoFile& memo, int64_t block) {
  rtl::TMemoryStream stream;
  memo.ReadMemo(block, stream);
  EXPECT_EQ(stream.Position(), 0);
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

// The stream is filled before TMemoFile is built, so the constructor finds the header bytes
// already in place.
std::unique_ptr<TMemoFile> MemoOver(std::vector<uint8_t> bytes, int versionClass) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return std::make_unique<TMemoFile>(std::move(stream), versionClass, "test.dbt");
}

void Put(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  // Grows the image with zero bytes when the text reaches past its end, so tests can place blocks
  // beyond the size given to BuildMemoHeader.
  if (bytes.size() < at + text.size()) bytes.resize(at + text.size(), 0);
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

std::string Iv(const std::string& text, uint32_t storedLength) {
  std::string block("\xFF\xFF\x08\x00", 4);
  // Appends the stored length little-endian after the four fixed marker bytes; the reader takes
  // the text length as stored length minus 8, so Iv("hello", 13) gives 13 - 8 = 5 bytes.
  for (int i = 0; i < 4; ++i) block += static_cast<char>(storedLength >> (8 * i));
  return block + text;
}

TEST(MemoFixtureTest, DbaseIiiMemoReadsTheWholeText) {
  TMemoFile memo((testing_support::FixturesDir() / "dbase" / "dbase_83.dbt").string(), 0,
                 rtl::fmOpenRead | rtl::fmShareDenyNone);
  EXPECT_EQ(memo.BlockSize(), 512);
  const std::string text = ReadText(memo, 1);
  EXPECT_EQ(
      text.rfind("Our Original assortment...a little taste of heaven for everyone.  Let us\r\n", 0),
      0u);
  // 524 bytes is more than one 512-byte block, so this read has to continue past the end of block
  // 1.
  EXPECT_EQ(text.size(), 524u);
  const std::string end =
      "Grand Orange, Plum Squares, Milk chocolate squares, and Raspberry Blanc.";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(MemoFixtureTest, DbaseIvMemoReadsItsLength) {
  TMemoFile memo((testing_support::FixturesDir() / "dbase" / "dbase_8b.dbt").string(), 1,
                 rtl::fmOpenRead | rtl::fmShareDenyNone);
  EXPECT_EQ(memo.BlockSize(), 512);
  EXPECT_EQ(ReadText(memo, 1), "First memo\r\n");
}

TEST(MemoFileTest, BlockSizeInUse) {
  struct Case {
    uint16_t inHeader;
    int versionClass;
    int inUse;
  };
  // Class 0 keeps 512 whatever the header says, while class 1 takes 1024 from the header but falls
  // back to 512 for 0 and for 200. Class 2 takes 128.
  for (Case c : {Case{0, 1, 512}, Case{200, 1, 512}, Case{1024, 1, 1024}, Case{1024, 0, 512},
                 Case{128, 2, 128}}) {
    SCOPED_TRACE(c.inHeader);
    auto memo = MemoOver(BuildMemoHeader(1, c.inHeader, 512), c.versionClass);
    EXPECT_EQ(memo->BlockSize(), c.inUse);
  }
}

TEST(MemoFileTest, DbaseIiiTerminatorPairStraddlingTwoPieces) {
  auto bytes = BuildMemoHeader(3, 0, 512);
  const std::string text(511, 'x');
  // The text fills bytes 512..1022, so the first 0x1A is the last byte of block 1 (offset 1023)
  // and the second is the first byte of block 2 (offset 1024); the terminator scan must match the
  // pair across that boundary.
  Put(bytes, 512, text + "\x1A\x1A" + "garbage");
  auto memo = MemoOver(bytes, 0);
  EXPECT_EQ(ReadText(*memo, 1), text);
}

TEST(MemoFileTest, DbaseIiiEndsAtPairZeroOrEndOfFile) {
  auto bytes = BuildMemoHeader(4, 0, 512);
  Put(bytes, 512, std::string("one\x1A\x1A", 5));
  Put(bytes, 1024, std::string("two\0rest", 8));
  Put(bytes, 1536, "three, with a lone \x1A inside");
  auto memo = MemoOver(bytes, 0);
  EXPECT_EQ(ReadText(*memo, 1), "one");
  EXPECT_EQ(ReadText(*memo, 2), "two");
  // A single 0x1A does not end a class 0 memo; with no pair and no zero byte, the text runs to the
  // end of the file.
  EXPECT_EQ(ReadText(*memo, 3), "three, with a lone \x1A inside");
  // Block 0 holds the header, and it reads as an empty memo.
  EXPECT_EQ(ReadText(*memo, 0), "");
}

TEST(MemoFileTest, DbaseIvLengthIsCheckedAgainstTheFile) {
  auto bytes = BuildMemoHeader(5, 512, 512);
  Put(bytes, 512, Iv("short", 3));  // below 8: nothing
  // Overwriting the first two marker bytes makes the block not a memo, so it reads as empty even
  // though its stored length matches its text.
  Put(bytes, 1024, Iv("not a memo block", 24).replace(0, 2, "AB"));
  Put(bytes, 1536, Iv("hello", 13));
  Put(bytes, 2048, Iv("cut off", 0x7FFFFFFF));  // far past the end: what the file holds
  auto memo = MemoOver(bytes, 1);
  EXPECT_EQ(ReadText(*memo, 1), "");
  EXPECT_EQ(ReadText(*memo, 2), "");
  EXPECT_EQ(ReadText(*memo, 3), "hello");
  EXPECT_EQ(ReadText(*memo, 4), "cut off");
  rtl::TMemoryStream stream;
  EXPECT_EQ(memo->ReadMemo(3, stream), TMemoFile::ReadResult::kRead);
  EXPECT_EQ(memo->ReadMemo(4, stream), TMemoFile::ReadResult::kCut);
}

TEST(MemoFileTest, BlockPastTheEndReadsAsEmpty) {
  for (int versionClass : {0, 1}) {
    SCOPED_TRACE(versionClass);
    auto bytes = BuildMemoHeader(2, 512, 1024);
    Put(bytes, 512, "last\x1A\x1A");
    Put(bytes, 1024, "x");  // block 2 begins with the file's last byte
    auto memo = MemoOver(bytes, versionClass);
    // INT64_MAX / 2 times the 512-byte block size does not fit in int64_t, and -1 lies before the
    // file. Each of these must still report kPastEnd and leave the stream empty.
    for (int64_t block : {int64_t{3}, int64_t{1000000000000LL}, INT64_MAX / 2, int64_t{-1}}) {
      SCOPED_TRACE(block);
      rtl::TMemoryStream stream;
      EXPECT_EQ(memo->ReadMemo(block, stream), TMemoFile::ReadResult::kPastEnd);
      EXPECT_EQ(stream.Size(), 0);
    }
    rtl::TMemoryStream stream;
    EXPECT_EQ(memo->ReadMemo(2, stream), TMemoFile::ReadResult::kRead);
  }
}

class MemoWriteTest : public ::testing::Test {
 protected:
  // WriteMemo updates block through its reference to where the text went, and 0 when nothing was
  // written. Returning it lets the tests see a fresh allocation, an in-place rewrite or a move.
  int64_t Write(TMemoFile& memo, int64_t block, int64_t oldLength, const std::string& text) {
    rtl::TMemoryStream stream;
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
    memo.WriteMemo(block, oldLength, stream);
    return block;
  }
};

TEST_F(MemoWriteTest, DbaseIvBlockCountsAtTheBoundary) {
  auto memo = MemoOver(BuildMemoHeader(1, 512, 512), 1);
  EXPECT_EQ(Write(*memo, 0, 0, std::string(504, 'a')), 1);  // 504 + 8 fits one block
  // The header's next free block moves past every block the memo used: 1 block here, then 2 blocks
  // for the 513-byte entry below, giving 4.
  EXPECT_EQ(memo->NextFreeBlock(), 2u);
  EXPECT_EQ(Write(*memo, 0, 0, std::string(505, 'b')), 2);  // 505 + 8 needs two
  EXPECT_EQ(memo->NextFreeBlock(), 4u);
  EXPECT_EQ(ReadText(*memo, 1), std::string(504, 'a'));
  EXPECT_EQ(ReadText(*memo, 2), std::string(505, 'b'));
}

TEST_F(MemoWriteTest, RewriteInPlaceOrMove) {
  auto memo = MemoOver(BuildMemoHeader(1, 0, 512), 0);
  const int64_t first = Write(*memo, 0, 0, "first text");
  EXPECT_EQ(first, 1);
  const int64_t second = Write(*memo, 0, 0, "second");
  EXPECT_EQ(second, 2);
  // Still fits its one block: same place, next free block unchanged.
  EXPECT_EQ(Write(*memo, first, 10, "FIRST"), first);
  // The in-place rewrite allocates nothing, so the next free block stays at 3.
  EXPECT_EQ(memo->NextFreeBlock(), 3u);
  EXPECT_EQ(ReadText(*memo, first), "FIRST");
  // Grows past its block: moves to new blocks, the neighbour is untouched.
  const int64_t moved = Write(*memo, first, 5, std::string(700, 'z'));
  // 700 bytes plus the two terminator bytes is 702, which needs two 512-byte blocks. The memo
  // therefore goes to blocks 3 and 4, and the next free block becomes 5.
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(memo->NextFreeBlock(), 5u);
  EXPECT_EQ(ReadText(*memo, moved), std::string(700, 'z'));
  EXPECT_EQ(ReadText(*memo, second), "second");
}

TEST_F(MemoWriteTest, EmptyStreamClearsTheReferenceWithoutWriting) {
  auto memo = MemoOver(BuildMemoHeader(1, 512, 512), 1);
  const int64_t sizeBefore = memo->Stream().Size();
  // Writing an empty text sets the block to 0 and does not touch the file, so its size stays the
  // same.
  EXPECT_EQ(Write(*memo, 7, 100, ""), 0);
  EXPECT_EQ(memo->Stream().Size(), sizeBefore);
}

TEST_F(MemoWriteTest, NewBlocksNeverOverwriteWhatTheFileHolds) {
  // The header claims block 1 is free although block 1 and 2 hold a memo.
  auto bytes = BuildMemoHeader(1, 512, 512);
  Put(bytes, 512, Iv(std::string(600, 'k'), 608));
  bytes.resize(1536, 0);
  auto memo = MemoOver(bytes, 1);
  // The image is 1536 bytes, so 1536 / 512 = 3 blocks exist. The new memo goes to block 3 rather
  // than the header's block 1, and the memo already there survives.
  EXPECT_EQ(Write(*memo, 0, 0, "new"), 3);
  EXPECT_EQ(ReadText(*memo, 1), std::string(600, 'k'));
}

TEST_F(MemoWriteTest, WrittenFileReadsBackThroughItsHeader) {
  testing_support::TempDir dir;
  const auto path = dir / "m.dbt";
  testing::WriteBytes(path, BuildMemoHeader(1, 0, 512));
  int64_t block = 0;
  {
    // The scope closes this writer before the file is reopened, so its header and blocks are on
    // disk for the reader below.
    TMemoFile memo(path.string(), 0, rtl::fmOpenReadWrite);
    block = Write(memo, 0, 0, "kept\r\nacross opens");
  }
  TMemoFile memo(path.string(), 0, rtl::fmOpenRead);
  EXPECT_EQ(memo.NextFreeBlock(), 2u);
  EXPECT_EQ(ReadText(memo, block), "kept\r\nacross opens");
  const auto bytes = testing::ReadBytes(path);
  // One 512-byte header block, 18 bytes of text and the two 0x1A terminator bytes that a class 0
  // write appends.
  ASSERT_EQ(bytes.size(), 512u + 18 + 2);
  EXPECT_EQ(bytes[bytes.size() - 1], 0x1A);
  EXPECT_EQ(bytes[bytes.size() - 2], 0x1A);
}

}  // namespace
}  // namespace dbf
