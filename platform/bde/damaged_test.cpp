// Damaged and hostile table files: copies of the fixtures with bytes changed. Each gives a clear
// error that names the table (and, for a value, the field and record) instead of a crash, a
// hang, or bytes from elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/bde/bde_notices.h"
#include "platform/bde/bde_test_support.h"
#include "platform/dataset/fields.h"

namespace bde {
namespace {

using ::testing::HasSubstr;

struct Poked {
  int64_t offset;
  std::vector<uint8_t> bytes;
};

struct Damage {
  const char* what;
  const char* folder;
  const char* table;
  std::vector<Poked> pokes;
  DBIResult code;
  const char* message;
  // Where the error shows: 0 when the table is opened, else when this field of this record is
  // read.
  int record = 0;
  const char* field = nullptr;
  int64_t truncateTo = -1;           // the table file's new size
  const char* removeFile = nullptr;  // a file of the copy to delete
};

// Offsets in the fixtures: header 0x800 bytes (its record count at 0x06, its first block at 0x0E),
// block N at 0x800 + (N - 1) x block size (its next block at byte 0), records from byte 6 of a
// block.
//   ORDERS.DB     2 KiB blocks, 8 of them chained 1 to 8, 28 records of 71 bytes each
//   CUSTOMER.DB   2 KiB blocks, 5 records of 394 bytes each; the memo "Comments" has a
//                 100-byte leader at record offset 280, its descriptor at 380. Record 2's
//                 descriptor lies at 0xB0C (slot 63 of the sub-allocated block at 0x1000 of
//                 CUSTOMER.MB), record 4's at 0xE20 (the 14-unit block at 0x2000).
const std::vector<Damage>& Damages() {
  // clang-format off
  static const std::vector<Damage> cases = {
      {"chain loops", "db", "ORDERS.DB", {{0x4000, {0x03, 0x00}}}, kDbiErrTableDamaged,
       "its block chain comes back to block 3"},
      {"chain leaves the file", "db", "ORDERS.DB", {{0x0800, {0xC8, 0x00}}}, kDbiErrTableDamaged,
       "its block chain points to block 200, past the end of the file"},
      {"record count beyond the blocks", "db", "ORDERS.DB", {{0x06, {0xFF, 0xFF, 0xFF, 0xFF}}},
       kDbiErrTableDamaged,
       "its header counts 4294967295 records, more than its 8 blocks can hold"},
      {"last record between records", "db", "ORDERS.DB", {{0x0804, {0x05, 0x00}}},
       kDbiErrTableDamaged, "block 1 gives its last record at offset 5"},
      {"last record past the block", "db", "ORDERS.DB", {{0x0804, {0xFF, 0x7F}}},
       kDbiErrTableDamaged, "block 1 gives its last record at offset 32767"},
      {"file cut inside the chain", "db", "ORDERS.DB", {}, kDbiErrTableDamaged,
       "more than its 4 blocks can hold", 0, nullptr, 0x800 + 4 * 0x800},
      {"file cut inside the header", "db", "ORDERS.DB", {}, kDbiErrTableDamaged,
       "the file ends inside its header", 0, nullptr, 0x700},
      {"file shorter than a header", "db", "ORDERS.DB", {}, kDbiErrNotATable,
       "the file is too short for a table header", 0, nullptr, 0x40},
      {"no fields", "db", "ORDERS.DB", {{0x21, {0x00, 0x00}}}, kDbiErrTableDamaged,
       "its field count is 0"},
      {"record size against the fields", "db", "ORDERS.DB", {{0x00, {70, 0x00}}},
       kDbiErrTableDamaged, "its fields take 71 bytes, its records 70"},
      {"block size code 0", "db", "ORDERS.DB", {{0x05, {0x00}}}, kDbiErrTableDamaged,
       "its block size code is 0"},
      {"header size too small", "db", "ORDERS.DB", {{0x02, {0x10, 0x00}}}, kDbiErrTableDamaged,
       "its header size 16 is too small"},
      {"unknown version", "db", "ORDERS.DB", {{0x39, {0x02}}}, kDbiErrNotATable,
       "its version byte is 0x02"},
      {"a date field of 2 bytes", "db", "ORDERS.DB", {{0x78 + 2 * 2 + 1, {0x02}}},
       kDbiErrTableDamaged, "field 3 of type 0x02 has size 2"},
      {"field names past the header", "db", "ORDERS.DB",
       {{0x02, {0x90, 0x01}}, {0x51, {0x00, 0x01}}},
       kDbiErrTableDamaged, "its field list runs past its header"},
      {"an index file", "db", "CUSTOMER.PX", {}, kDbiErrNotATable, "its file type is 1"},
      {"memo file missing", "db", "CUSTOMER.DB", {}, kDbiErrMemoMissing, "CUSTOMER.MB", 0,
       nullptr, -1, "CUSTOMER.MB"},
      {"memo file without its header", "db", "CUSTOMER.MB", {{0x0000, {0x02}}},
       kDbiErrMemoDamaged, "does not start with a memo file header"},
      {"memo pointer past the memo file", "db", "CUSTOMER.DB", {{0xE20, {0xFF, 0xF0, 0x01, 0x00}}},
       kDbiErrMemoDamaged, "its pointer leads past the end of", 4, "Comments"},
      {"memo pointer into the memo file's header", "db", "CUSTOMER.DB",
       {{0xE20, {0xFF, 0x00, 0x00, 0x00}}}, kDbiErrMemoDamaged,
       "its pointer leads into the header of", 4, "Comments"},
      {"memo length against its block", "db", "CUSTOMER.DB", {{0xE24, {0x21, 0xDE}}},
       kDbiErrMemoDamaged, "it is 56865 bytes long, its block in", 4, "Comments"},
      {"memo block past the memo file", "db", "CUSTOMER.MB", {{0x2001, {0x0F, 0x00}}},
       kDbiErrMemoDamaged, "its block runs past the end of", 4, "Comments"},
      {"memo in a free slot", "db", "CUSTOMER.DB", {{0xB0C, {0x0A, 0x10}}}, kDbiErrMemoDamaged,
       "its pointer names a free slot of a block in", 2, "Comments"},
      {"memo slot beyond the slot table", "db", "CUSTOMER.DB", {{0xB0C, {0x40, 0x10}}},
       kDbiErrMemoDamaged, "its pointer names slot 64 of a block in", 2, "Comments"},
      {"memo slot outside its block", "db", "CUSTOMER.MB", {{0x1000 + 0x0C + 5 * 63, {0x02}}},
       kDbiErrMemoDamaged, "its slot leads outside its block in", 2, "Comments"},
      {"memo pointing at a free block", "db", "CUSTOMER.MB", {{0x2000, {0x04}}},
       kDbiErrMemoDamaged, "its pointer leads to a block of type 4", 4, "Comments"},
      {"logical byte neither true nor false", "fields", "logical.db", {{0x806, {0x42}}},
       kDbiErrInvalidValue, "a logical value that is neither true nor false", 1, "BOOL"},
      {"date past the calendar", "fields", "date4.db", {{0x806, {0xFF, 0xFF, 0xFF, 0xFF}}},
       kDbiErrInvalidValue, "a date out of range", 1, "DATE"},
      {"time past the day", "fields", "time.db", {{0x806, {0x85, 0x26, 0x5C, 0x00}}},
       kDbiErrInvalidValue, "a time out of range", 1, "Time"},
      {"number that is not a number", "db", "DECIMAL.DB",
       {{0x806, {0xFF, 0xF8, 0, 0, 0, 0, 0, 0}}}, kDbiErrInvalidValue,
       "a number that is not finite", 1, "DECIMAL"},
      {"BCD too large for its type", "fields", "bcd.db",
       {{0x806, {0xC2, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
                 0x99, 0x99, 0x99, 0x99}}},
       kDbiErrInvalidValue, "a BCD value too large for its type", 1, "A"},
  };
  // clang-format on
  return cases;
}

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class DamagedTablesTest : public ::testing::TestWithParam<Damage> {
 protected:
  testing_support::ScopedConfigDir config_;
  testing_support::TempDir dir_;
};

TEST_P(DamagedTablesTest, GivesAClearErrorNamingTheTable) {
  const Damage& d = GetParam();
  std::string stem = d.table;
  stem = stem.substr(0, stem.find('.'));
  testing::CopyFixture(d.folder, stem, dir_.path());
  for (const Poked& p : d.pokes) testing::Poke(dir_ / d.table, p.offset, p.bytes);
  if (d.truncateTo >= 0) testing::Truncate(dir_ / d.table, static_cast<uintmax_t>(d.truncateTo));
  if (d.removeFile != nullptr) std::filesystem::remove(dir_ / d.removeFile);

  // The table file is the .DB of the same name, whichever file was damaged.
  const std::string tableFile = stem + (std::string(d.table).ends_with(".PX") ? ".PX" : ".DB");
  std::string opened;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() == tableFile.size() &&
        std::equal(name.begin(), name.end(), tableFile.begin(),
                   [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
      opened = name;
  }
  ASSERT_FALSE(opened.empty());
  auto table = testing::TableOf(dir_.path(), opened);
  const std::string path = table->TableFileName();
  try {
    table->Open();
    ASSERT_NE(d.record, 0) << d.what << ": the table opened";
    table->First();
    for (int i = 1; i < d.record; ++i) table->Next();
    (void)table->FieldByName(d.field)->Value();
    FAIL() << d.what << ": the value was read";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), d.code) << d.what << ": " << e.Message();
    EXPECT_THAT(e.Message(), HasSubstr(d.message)) << d.what;
    EXPECT_THAT(e.Message(), HasSubstr(path)) << d.what;
    if (d.field != nullptr) {
      EXPECT_THAT(e.Message(), HasSubstr("field '" + std::string(d.field) + "' of record " +
                                         std::to_string(d.record)))
          << d.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedTablesTest, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name;
                           for (char c : std::string(info.param.what))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// A damaged value does not end the table: the records after it read as before.
TEST(DamagedValueTest, LaterRecordsStillRead) {
  testing_support::ScopedConfigDir config;
  testing_support::TempDir dir;
  testing::CopyFixture("fields", "logical", dir.path());
  testing::Poke(dir / "logical.db", 0x806, {0x42});
  auto table = testing::TableOf(dir.path(), "logical.db");
  table->Open();
  EXPECT_THROW((void)table->FieldByName("BOOL")->Value(), EDBEngineError);
  table->Next();
  EXPECT_EQ(table->FieldByName("BOOL")->Value(), db::Variant(false));
  EXPECT_EQ(table->RecordCount(), 4);
}

// Collects the engine's notices while it exists.
class NoticeCapture {
 public:
  NoticeCapture() {
    previous_ = SetNoticeHandler([this](const std::string& text) { notices.push_back(text); });
  }
  ~NoticeCapture() { SetNoticeHandler(previous_); }
  std::vector<std::string> notices;

 private:
  NoticeHandler previous_;
};

// Every value of every record, in the order read.
std::vector<std::vector<db::Variant>> ReadAll(TTable& table) {
  std::vector<std::vector<db::Variant>> records;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<db::Variant> values;
    for (int i = 0; i < table.FieldCount(); ++i) values.push_back(table.Fields()[i]->Value());
    records.push_back(std::move(values));
  }
  return records;
}

// A header count that disagrees with the block chain: the table opens, every record the chain
// holds is read, and one notice names the table and both counts.
TEST(RecordCountTest, TheChainDecidesWhatIsRead) {
  testing_support::ScopedConfigDir config;
  std::vector<std::vector<db::Variant>> whole;
  {
    NoticeCapture capture;
    auto pristine = testing::TableOf(testing::ParadoxFixtures() / "db", "ORDERS.DB");
    pristine->Open();
    whole = ReadAll(*pristine);
    EXPECT_THAT(capture.notices, ::testing::IsEmpty());
  }
  ASSERT_EQ(whole.size(), 224u);

  struct Case {
    const char* what;
    std::vector<Poked> pokes;
    int64_t inHeader;
    size_t found;
  } cases[] = {
      {"header counts one fewer", {{0x06, {0xDF, 0x00, 0x00, 0x00}}}, 223, 224},
      {"header counts none", {{0x06, {0x00, 0x00, 0x00, 0x00}}}, 0, 224},
      {"chain ends after block 2", {{0x1000, {0x00, 0x00}}}, 224, 56},
      {"no chain at all", {{0x0E, {0x00, 0x00}}}, 224, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    testing::CopyFixture("db", "ORDERS", dir.path());
    for (const Poked& p : c.pokes) testing::Poke(dir / "ORDERS.DB", p.offset, p.bytes);
    NoticeCapture capture;
    auto table = testing::TableOf(dir.path(), "ORDERS.DB");
    table->Open();
    EXPECT_EQ(table->RecordCount(), static_cast<int>(c.found));
    const auto records = ReadAll(*table);
    ASSERT_EQ(records.size(), c.found);
    EXPECT_TRUE(std::equal(records.begin(), records.end(), whole.begin()));
    table->Close();
    ASSERT_EQ(capture.notices.size(), 1u);
    EXPECT_EQ(capture.notices[0],
              "The Paradox table " + table->TableFileName() + " counts " +
                  std::to_string(c.inHeader) + " records in its header, but its blocks hold " +
                  std::to_string(c.found) + "; the records of its blocks are read.");
  }
}

}  // namespace
}  // namespace bde
