// TTable as a program uses it: opening by directory and name, passwords, paths through the drive
// map, code pages, chain order, read-only access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/bde/bde_test_support.h"
#include "platform/dataset/fields.h"

namespace bde {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Reads the whole file in binary mode into a string, so reads taken before and after can be
// compared byte for byte to show a file was left unchanged.
std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SetUp calls DbiExit and then clears the session's passwords, and TearDown clears them again, so
// a password added by one test never opens an encrypted table in another. config_ is the settings
// directory a test may write platform.ini into, and dir_ is the scratch directory that fixtures
// are copied to.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbiExit();
    Session().RemoveAllPasswords();
  }
  void TearDown() override { Session().RemoveAllPasswords(); }

  // The code of the engine error opening the table raises (0 when it opens).
  static DBIResult OpenError(TTable& table, std::string* message = nullptr) {
    try {
      table.Open();
      return DBIERR_NONE;
    } catch (const EDBEngineError& e) {
      if (message != nullptr) *message = e.Message();
      return e.ErrorCode();
    }
  }

  testing_support::ScopedConfigDir config_;
  testing_support::TempDir dir_;
};

TEST_F(TableTest, PasswordProtectedTablesNeedAPasswordOfTheSession) {
  // One TTable object is opened three times per fixture: with no password, with two wrong ones,
  // then with the right one. This shows that a failed Open leaves the object reusable.
  for (const char* name : {"encrypted.db", "encrypted35.db", "encryptedmemo.db"}) {
    auto table = testing::TableOf(testing::ParadoxFixtures() / "encrypt", name);
    std::string message;
    EXPECT_EQ(OpenError(*table, &message), kDbiErrNoTablePassword) << name;
    EXPECT_THAT(message, HasSubstr(table->TableFileName()));

    Session().AddPassword("HDWxxx315");
    Session().AddPassword("Secreto1");
    EXPECT_EQ(OpenError(*table, &message), kDbiErrNoTablePassword) << name;
    // The passwords tried are never shown.
    EXPECT_THAT(message, Not(HasSubstr("HDWxxx315")));
    EXPECT_THAT(message, Not(HasSubstr("Secreto1")));

    Session().AddPassword("123");
    EXPECT_EQ(OpenError(*table), DBIERR_NONE) << name;
    EXPECT_GT(table->RecordCount(), 0);
    // Cleared at the end of each pass so the next fixture again starts with no password.
    Session().RemoveAllPasswords();
  }
}

TEST_F(TableTest, WindowsPathsGoThroughTheDriveMapWithoutRegardToCase) {
  // Maps drive C to the scratch directory. The folders are created in upper case while the table
  // is named in lower case, so the open succeeds only if the lookup ignores case.
  std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << dir_.str() << "\n";
  std::filesystem::create_directories(dir_ / "BREVANT" / "GERAIS");
  testing::CopyFixture("db", "CUSTOMER", dir_ / "BREVANT" / "GERAIS");
  auto table = testing::TableOf("C:\\brevant\\gerais\\", "customer.db");
  // TableFileName keeps the path as the caller gave it, not the mapped one.
  EXPECT_EQ(table->TableFileName(), "C:\\brevant\\gerais\\customer.db");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 20);
  table->Next();  // record 2: its memo is in the memo file
  EXPECT_EQ(table->FieldByName("Comments")->AsString().size(), 518u);

  // The directory is given without a trailing backslash, yet the message below shows one inserted
  // before the file name, in the caller's case.
  auto missing = testing::TableOf("C:\\BREVANT\\GERAIS", "CGEMP.DB");
  std::string message;
  EXPECT_EQ(OpenError(*missing, &message), kDbiErrNoSuchTable);
  EXPECT_THAT(message, HasSubstr("C:\\BREVANT\\GERAIS\\CGEMP.DB"));
}

TEST_F(TableTest, FieldsByNameAndReadOnlyUse) {
  testing::CopyFixture("db", "CUSTOMER", dir_.path());
  // Snapshots are taken before opening, so the comparison after Close shows that reading every
  // record and field wrote nothing to either file.
  const std::string before = FileBytes(dir_ / "CUSTOMER.DB");
  const std::string memoBefore = FileBytes(dir_ / "CUSTOMER.MB");
  auto table = testing::TableOf(dir_.path(), "CUSTOMER.DB");
  table->Open();
  // FindField matches the lower-case custno and returns null for an unknown name, where
  // FieldByName throws.
  ASSERT_NE(table->FindField("custno"), nullptr);
  EXPECT_EQ(table->FindField("custno")->DataType(), db::ftAutoInc);
  EXPECT_EQ(table->FindField("Nowhere"), nullptr);
  EXPECT_THROW(table->FieldByName("Nowhere"), db::EDatabaseError);
  // Renaming an open table is refused, as are the editing calls below, since CanModify is false.
  EXPECT_THROW(table->SetTableName("ORDERS.DB"), db::EDatabaseError);
  EXPECT_FALSE(table->CanModify());
  EXPECT_THROW(table->Append(), db::EDatabaseError);
  EXPECT_THROW(table->Edit(), db::EDatabaseError);
  EXPECT_THROW(table->Delete(), db::EDatabaseError);
  for (table->First(); !table->Eof(); table->Next())
    for (const auto& field : table->Fields()) (void)field->Value();
  table->Close();
  EXPECT_FALSE(table->Active());
  // A closed table refuses RecordCount; reopening below works and lands on the first record again.
  EXPECT_THROW(table->RecordCount(), db::EDatabaseError);
  // Opened, read through and closed: the files are as they were.
  EXPECT_EQ(FileBytes(dir_ / "CUSTOMER.DB"), before);
  EXPECT_EQ(FileBytes(dir_ / "CUSTOMER.MB"), memoBefore);
  table->Open();
  EXPECT_EQ(table->FieldByName("FirstName")->AsString(), "Luke");
}

TEST_F(TableTest, TextConvertsFromTheTablesCodePage) {
  testing::CopyFixture("db", "AREACODES", dir_.path());
  const auto file = dir_ / "AREACODES.DB";
  // Each Poke writes the given bytes at a file offset: the header's code page, one byte of a field
  // name, and one byte of record data.
  testing::Poke(file, 0x6A, {0x52, 0x03});  // code page 850
  testing::Poke(file, 0x193, {0x8E});       // the first field's name: "AC" -> "ÄC"
  testing::Poke(file, 0x80B, {0x87});       // record 1, State: "NJ" -> "çJ"
  auto table = testing::TableOf(dir_.path(), "AREACODES.DB");
  table->Open();
  // The literal is split so the hex escape stops after C4; written as one string, \xC4C would be
  // read as a single escape.
  EXPECT_EQ(table->Fields()[0]->FieldName(),
            "\xC4"
            "C");
  EXPECT_EQ(table->FieldByName("State")->AsString(), "\xE7J");
  // Value carries the same converted text as AsString.
  EXPECT_EQ(table->FieldByName("State")->Value(), db::Variant("\xE7J"));
  table->Close();

  // Reopening the same object after Close with an unsupported code page fails as not a table, and
  // the message names the code page.
  testing::Poke(file, 0x6A, {0xA4, 0x03});  // code page 932
  std::string message;
  EXPECT_EQ(OpenError(*table, &message), kDbiErrNotATable);
  EXPECT_THAT(message, HasSubstr("code page 932"));
}

TEST_F(TableTest, RecordsComeInChainOrderNotFileOrder) {
  // The unpatched shared fixture gives the order numbers in file order, 224 records in all.
  auto original = testing::TableOf(testing::ParadoxFixtures() / "db", "ORDERS.DB");
  original->Open();
  std::vector<double> orders;
  for (original->First(); !original->Eof(); original->Next())
    orders.push_back(original->FieldByName("Order No")->AsFloat());
  ASSERT_EQ(orders.size(), 224u);

  // Chain 2 -> 1 -> 3 -> ... -> 7; block 8 unlinked (a free block) and the count to match.
  testing::CopyFixture("db", "ORDERS", dir_.path());
  const auto file = dir_ / "ORDERS.DB";
  // Offset 0x0E holds the chain's first block. Block n's header starts at 0x800 * n, and its first
  // two bytes name the next block.
  testing::Poke(file, 0x0E, {0x02, 0x00});
  testing::Poke(file, 0x0800, {0x03, 0x00});              // block 1 -> 3
  testing::Poke(file, 0x0800 + 1 * 0x800, {0x01, 0x00});  // block 2 -> 1
  testing::Poke(file, 0x0800 + 6 * 0x800, {0x00, 0x00});  // block 7 ends the chain
  // The record count drops to 196 because block 8 is no longer in the chain.
  testing::Poke(file, 0x06, {196, 0x00, 0x00, 0x00});
  auto relinked = testing::TableOf(dir_.path(), "ORDERS.DB");
  relinked->Open();
  EXPECT_EQ(relinked->RecordCount(), 196);
  // 224 records in 8 blocks is 28 per block. So the expected order is indexes 28 to 55 (block 2),
  // then 0 to 27 (block 1), then 56 to 195 (blocks 3 to 7).
  std::vector<double> expected(orders.begin() + 28, orders.begin() + 56);
  expected.insert(expected.end(), orders.begin(), orders.begin() + 28);
  expected.insert(expected.end(), orders.begin() + 56, orders.begin() + 196);
  std::vector<double> got;
  for (relinked->First(); !relinked->Eof(); relinked->Next())
    got.push_back(relinked->FieldByName("Order No")->AsFloat());
  EXPECT_EQ(got, expected);
  // Backwards, from the end.
  relinked->Last();
  relinked->Prior();
  EXPECT_EQ(relinked->FieldByName("Order No")->AsFloat(), expected[194]);
}

TEST_F(TableTest, EmptyTable) {
  testing::CopyFixture("fields", "logical", dir_.path());
  // Zeroing the record count and the first block leaves no records. Eof then holds straight after
  // Open and after First, and a field reads as null instead of throwing.
  testing::Poke(dir_ / "logical.db", 0x06, {0, 0, 0, 0});
  testing::Poke(dir_ / "logical.db", 0x0E, {0, 0});
  auto table = testing::TableOf(dir_.path(), "logical.db");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_TRUE(table->Eof());
  table->First();
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->FieldByName("BOOL")->IsNull());
}

}  // namespace
}  // namespace bde
