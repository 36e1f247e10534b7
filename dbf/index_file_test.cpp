#include "dbf/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "dbf/byte_order.h"
#include "dbf/dbase_file.h"
#include "dbf/dbf_errors.h"
#include "dbf/test_tables.h"

namespace dbf {
namespace {

using testing::BuildTable;
using testing::FieldSpec;
using testing::Record;
using testing::TableSpec;

std::unique_ptr<TDbaseFile> TableOver(const std::vector<FieldSpec>& fields) {
  auto bytes = BuildTable(TableSpec{0x03, fields, {}});
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  auto table = std::make_unique<TDbaseFile>(std::move(stream), "t.dbf");
  table->ReadFieldInfos();
  return table;
}

class IndexTest : public ::testing::Test {
 protected:
  void Build(int keyLength, const std::string& keyField = "CODE") {
    fields_ = {{"ID", 'N', 5}, {"CODE", 'C', keyLength}};
    table_ = TableOver(fields_);
    file_ = std::make_unique<TIndexFile>(std::make_unique<rtl::TMemoryStream>(), "t.ndx");
    index_ = std::make_unique<TIndex>(*file_, true);
    index_->SetKeyField(*table_, keyField);
  }
  std::string Image(const std::string& key) { return Record(fields_, {"", key}); }
  // The key as the index holds it: the field's stored text.
  std::string Stored(const std::string& key) { return Image(key).substr(6); }
  void Insert(int64_t recNo, const std::string& key) {
    keys_.resize(std::max<size_t>(keys_.size(), static_cast<size_t>(recNo) + 1));
    keys_[static_cast<size_t>(recNo)] = Stored(key);
    std::string image = Image(key);
    index_->Insert(recNo, reinterpret_cast<const uint8_t*>(image.data()));
  }
  void Update(int64_t recNo, const std::string& key) {
    std::string before = Image(keys_[static_cast<size_t>(recNo)]);
    std::string after = Image(key);
    keys_[static_cast<size_t>(recNo)] = Stored(key);
    index_->Update(recNo, reinterpret_cast<const uint8_t*>(before.data()),
                   reinterpret_cast<const uint8_t*>(after.data()));
  }
  std::vector<int64_t> Forward() {
    std::vector<int64_t> order;
    index_->First();
    while (index_->Next()) order.push_back(index_->CurrentRecord());
    return order;
  }
  std::vector<int64_t> Backward() {
    std::vector<int64_t> order;
    index_->Last();
    while (index_->Prior()) order.push_back(index_->CurrentRecord());
    return order;
  }
  // Record numbers ordered by key without regard to case, then by record number.
  std::vector<int64_t> Expected() {
    std::vector<int64_t> order(keys_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
    auto upper = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
      return upper(keys_[static_cast<size_t>(a)]) < upper(keys_[static_cast<size_t>(b)]);
    });
    return order;
  }
  std::vector<uint8_t> Page(int32_t n) {
    std::vector<uint8_t> page(512);
    file_->ReadRecord(n, page.data());
    return page;
  }

  std::vector<FieldSpec> fields_;
  std::unique_ptr<TDbaseFile> table_;
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TIndex> index_;
  std::vector<std::string> keys_;
};

TEST_F(IndexTest, HeaderDescribesTheKey) {
  Build(10, "code");
  EXPECT_EQ(index_->EntrySize(), 18);
  EXPECT_EQ(index_->MaxEntries(), 28);
  std::vector<uint8_t> header(280);
  file_->Stream().SetPosition(0);
  file_->Stream().ReadBuffer(header.data(), 280);
  EXPECT_EQ(GetI32(header.data()), 1);      // root
  EXPECT_EQ(GetI32(header.data() + 4), 1);  // highest page
  EXPECT_EQ(header[9], 'C');
  EXPECT_EQ(header[10], 0x00);
  EXPECT_EQ(header[11], 0x58);
  EXPECT_EQ(GetU16(header.data() + 12), 10);
  EXPECT_EQ(GetU16(header.data() + 14), 28);
  EXPECT_EQ(GetU16(header.data() + 18), 18);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 24)), "CODE");
}

TEST_F(IndexTest, TwentyNinthInsertSplitsTheRootLeaf) {
  Build(10);
  for (int i = 0; i < 28; ++i) Insert(i, "K" + std::to_string(100 + i));
  EXPECT_EQ(index_->RootPage(), 1);
  EXPECT_EQ(index_->LevelCount(), 1);
  Insert(28, "K128");
  EXPECT_EQ(index_->RootPage(), 2);
  EXPECT_EQ(index_->HighestPage(), 3);
  EXPECT_EQ(index_->LevelCount(), 2);
  auto root = Page(2);
  EXPECT_EQ(GetI32(root.data()), 1);
  EXPECT_EQ(GetU32(root.data() + 4), 3u);       // entry 0: the new left page
  EXPECT_EQ(GetU32(root.data() + 4 + 18), 1u);  // entry 1: everything above, page 1
  // Ascending keys split at the insertion point: the left page keeps every earlier entry.
  EXPECT_EQ(GetI32(Page(3).data()), 28);
  EXPECT_EQ(GetI32(Page(1).data()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root.data() + 4 + 8), 10), "K127      ");
  EXPECT_EQ(Forward(), Expected());
}

TEST_F(IndexTest, SplitInTheMiddleHalvesThePage) {
  Build(10);
  for (int i = 0; i < 28; ++i) Insert(i, "K" + std::to_string(100 + 2 * i));
  Insert(28, "K101");                     // goes to position 1
  EXPECT_EQ(GetI32(Page(3).data()), 15);  // 14 entries and the new one
  EXPECT_EQ(GetI32(Page(1).data()), 14);
  EXPECT_EQ(Forward(), Expected());
}

TEST_F(IndexTest, HundredsOfKeysWithDuplicatesWalkInKeyThenRecordOrder) {
  Build(40);
  std::mt19937 random(8);
  const char* words[] = {"alfa", "BRAVO", "bravo", "Charlie", "delta", "ECHO", "fox", "golf"};
  for (int i = 0; i < 600; ++i) {
    Insert(i, std::string(words[random() % 8]) + std::to_string(random() % 5));
  }
  EXPECT_GE(index_->LevelCount(), 3);
  const auto expected = Expected();
  EXPECT_EQ(Forward(), expected);
  auto backward = Backward();
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);
  // Any record can be reached by number, and the walk goes on from there.
  for (int64_t n : {int64_t{0}, int64_t{299}, int64_t{599}}) {
    index_->GotoRecord(n);
    EXPECT_EQ(index_->CurrentRecord(), n);
    auto at = std::find(expected.begin(), expected.end(), n);
    if (at + 1 != expected.end()) {
      ASSERT_TRUE(index_->Next());
      EXPECT_EQ(index_->CurrentRecord(), *(at + 1));
    }
  }
  std::string image = Image(keys_[123]);
  index_->First();
  index_->GotoRecord(123, reinterpret_cast<const uint8_t*>(image.data()));
  EXPECT_EQ(index_->CurrentRecord(), 123);
}

TEST_F(IndexTest, KeysDifferingInCaseAreEqualAndOrderedByRecord) {
  Build(5);
  Insert(0, "abc");
  Insert(1, "ABC");
  Insert(2, "Abb");
  Insert(3, "aBc");
  EXPECT_EQ(Forward(), (std::vector<int64_t>{2, 0, 1, 3}));
}

TEST_F(IndexTest, UpdatesKeepTheOrderThroughSplitsAndEmptiedPages) {
  Build(4);
  std::mt19937 random(3);
  for (int i = 0; i < 400; ++i) Insert(i, std::to_string(1000 + random() % 9000));
  for (int round = 0; round < 1500; ++round) {
    const int64_t n = random() % 400;
    // Many records move to the same few keys, then apart again: pages empty and fill.
    const std::string key =
        round < 800 ? std::to_string(1000 + random() % 3) : std::to_string(1000 + random() % 9000);
    Update(n, key);
    if (round % 100 == 0) {
      ASSERT_EQ(Forward(), Expected()) << round;
    }
  }
  EXPECT_EQ(Forward(), Expected());
}

TEST_F(IndexTest, UpdateWithTheSameKeyChangesNothing) {
  Build(4);
  Insert(0, "b");
  Insert(1, "a");
  const int32_t highest = index_->HighestPage();
  Update(0, "B");  // equal without regard to case
  EXPECT_EQ(Forward(), (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(index_->HighestPage(), highest);
}

TEST_F(IndexTest, UnknownFieldGivesAnEmptyIndex) {
  Build(4, "NOSUCH");
  Insert(0, "a");
  index_->First();
  EXPECT_FALSE(index_->Next());
  EXPECT_EQ(index_->CurrentRecord(), -1);
  EXPECT_EQ(index_->CountEstimate(), 0);
}

TEST_F(IndexTest, KeysTooLongForTwoEntriesPerPageAreRefused) {
  Build(244);
  EXPECT_EQ(index_->MaxEntries(), 2);
  for (int i = 0; i < 20; ++i) Insert(i, std::string(200, static_cast<char>('z' - i)));
  EXPECT_EQ(Forward(), Expected());

  fields_ = {{"LONG", 'C', 245}};
  table_ = TableOver(fields_);
  index_.reset();  // before the file it uses
  file_ = std::make_unique<TIndexFile>(std::make_unique<rtl::TMemoryStream>(), "u.ndx");
  index_ = std::make_unique<TIndex>(*file_, true);
  EXPECT_THROW(index_->SetKeyField(*table_, "LONG"), EBinaryDataSetError);
}

TEST_F(IndexTest, EstimatesAndSequenceNumbers) {
  Build(10);
  for (int i = 0; i < 5; ++i) Insert(i, std::to_string(i));
  EXPECT_EQ(index_->CountEstimate(), 5);
  index_->GotoRecord(3);
  EXPECT_EQ(index_->SequenceNumber(), 3);
  for (int i = 5; i < 40; ++i) Insert(i, std::to_string(i));
  EXPECT_EQ(index_->LevelCount(), 2);
  EXPECT_EQ(index_->CountEstimate(), 1 * 29);
}

// ----- Index files damaged under us

// A sound two-level index, key length 4, written from the layout: root page 2 points to leaf 3
// (record 1 "AAAA") and, for everything above, to leaf 1 (record 2 "BBBB").
std::vector<uint8_t> TwoLevelIndex() {
  std::vector<uint8_t> f(4 * 512, 0);
  const uint8_t header[] = {2, 0, 0, 0, 3, 0, 0, 0, 0, 'C', 0x00, 0x58, 4, 0, 42, 0, 0, 0, 12, 0,
                            0, 0, 0, 0, 'C', 'O', 'D', 'E'};
  std::copy(std::begin(header), std::end(header), f.begin());
  const uint8_t leaf1[] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'B', 'B', 'B', 'B'};
  std::copy(std::begin(leaf1), std::end(leaf1), f.begin() + 512);
  const uint8_t root2[] = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'A', 'A', 'A', 'A', 1, 0, 0, 0};
  std::copy(std::begin(root2), std::end(root2), f.begin() + 1024);
  const uint8_t leaf3[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'A', 'A', 'A', 'A'};
  std::copy(std::begin(leaf3), std::end(leaf3), f.begin() + 1536);
  return f;
}

// Opens the bytes as an index and walks it both ways: record numbers forward, then backward.
std::vector<int64_t> WalkIndexFile(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIndexFile file(std::move(stream), "damaged.ndx");
  TIndex index(file, false);
  std::vector<int64_t> walked;
  index.First();
  for (int i = 0; i < 10 && index.Next(); ++i) walked.push_back(index.CurrentRecord());
  index.Last();
  for (int i = 0; i < 10 && index.Prior(); ++i) walked.push_back(index.CurrentRecord());
  index.SequenceNumber();
  index.CountEstimate();
  return walked;
}

TEST(DamagedIndexFile, SoundFileWalksBothWays) {
  EXPECT_EQ(WalkIndexFile(TwoLevelIndex()), (std::vector<int64_t>{0, 1, 1, 0}));
}

// Counts and page numbers read from the file were trusted: a root count of -1 sent the last
// position before the page image, and a child page 0 silently reused the page loaded before.
TEST(DamagedIndexFile, BadCountsAndPageNumbersAreReportedNotFollowed) {
  struct Case {
    const char* damage;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"root page holds -1 entries", 1024, 0xFFFFFFFF},
      {"leaf holds more entries than fit", 512, 43},
      {"leaf below the root holds none", 1536, 0},
      {"child page beyond the file", 1024 + 4 + 12, 4},
      {"child page 0 in the root", 1024 + 4 + 12, 0},
      {"child page number above the signed range", 1024 + 4, 0xFFFFFFFF},
      {"root page beyond the file", 0, 9},
      {"root page 0, the header", 0, 0},
      {"root page points to itself, level after level", 1024 + 4, 2},
      {"key longer than a page can hold twice", 12, 245},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = TwoLevelIndex();
    PutU32(bytes.data() + c.at, c.value);
    try {
      WalkIndexFile(bytes);
      ADD_FAILURE() << c.damage << ": no error";
    } catch (const EBinaryDataSetError& e) {
      EXPECT_NE(e.Message().find("Index file damaged.ndx is damaged"), std::string::npos)
          << c.damage << ": " << e.Message();
    }
  }
  // A header cut short.
  std::vector<uint8_t> cut = TwoLevelIndex();
  cut.resize(200);
  EXPECT_THROW(WalkIndexFile(cut), EBinaryDataSetError);
}

// Pages added to a file whose header counts too few pages in use go after the file's pages
// rather than over them; a header that counts pages beyond the file's end refuses to add one.
TEST(DamagedIndexFile, NewPagesNeverOverwriteTheFilesPages) {
  const std::vector<FieldSpec> fields = {{"ID", 'N', 5}, {"CODE", 'C', 4}};
  auto table = TableOver(fields);
  for (const uint32_t highest : {1u, 0x7FFFFFFFu}) {
    std::vector<uint8_t> bytes = TwoLevelIndex();
    PutU32(bytes.data() + 4, highest);
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIndexFile file(std::move(stream), "damaged.ndx");
    TIndex index(file, false);
    index.SetKeyField(*table, "CODE");
    auto insertAll = [&] {
      // Enough keys after "BBBB" to split leaf 1, which needs a new page.
      for (int i = 2; i < 50; ++i) {
        const std::string image = Record(fields, {"", "C" + std::to_string(100 + i)});
        index.Insert(i, reinterpret_cast<const uint8_t*>(image.data()));
      }
    };
    if (highest == 0x7FFFFFFFu) {
      EXPECT_THROW(insertAll(), EBinaryDataSetError);
      continue;
    }
    insertAll();
    EXPECT_EQ(index.HighestPage(), 4);
    std::vector<int64_t> walked;
    index.First();
    while (index.Next()) walked.push_back(index.CurrentRecord());
    std::vector<int64_t> expected(50);
    for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(walked, expected);
  }
}

// A file whose last page is cut short ends the walk with the same error, not a read error.
TEST(DamagedIndexFile, PageCutShortIsDamage) {
  std::vector<uint8_t> bytes = TwoLevelIndex();
  bytes.resize(3 * 512 + 100);
  EXPECT_THROW(WalkIndexFile(bytes), EBinaryDataSetError);
}

}  // namespace
}  // namespace dbf
