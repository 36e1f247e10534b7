/*
 * Tests the dBASE table dataset on fixture files and on tables that the fixture's helpers write
 * into dir_. Each test opens a table with the fixture's Open and checks field values, record
 * counts and navigation through the dataset interface. After writing, a test reads the raw bytes
 * back to check header counts, record layout and text translation. The fixture collects notices in
 * messages_ and counts open files, so tests can check that repairs were reported and that closing
 * every dataset releases the shared table file. The last group creates, selects and deletes index
 * files on a table.
 */
#include "dbf/dbase_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbf/dbf_errors.h"
#include "dbf/dbf_messages.h"
#include "dbf/field_text.h"
#include "dbf/paged_file.h"
#include "dbf/table_test_fixture.h"
#include "dbf/test_tables.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/value_text.h"
#include "platform/kernel/files.h"
#include "platform/testing/test_support.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;
using testing::BuildMemoHeader;
using testing::BuildTable;
using testing::DbaseTableTest;
using testing::FieldSpec;
using testing::Record;
using testing::TableSpec;

// The full memo of the first record, compared whole so that its length and every line break must
// match.
const char kRecord0Memo[] =
    "Our Original assortment...a little taste of heaven for everyone.  Let us\r\n"
    "select a special assortment of our chocolate and pastel favorites for you.\r\n"
    "Each petit four is its own special hand decorated creation. Multi-layers of\r\n"
    "moist cake with combinations of specialty fillings create memorable cake\r\n"
    "confections. Varietes include; Luscious Lemon, Strawberry Hearts, White\r\n"
    "Chocolate, Mocha Bean, Roasted Almond, Triple Chocolate, Chocolate Hazelnut,\r\n"
    "Grand Orange, Plum Squares, Milk chocolate squares, and Raspberry Blanc.";

// ----- Real files

TEST_F(DbaseTableTest, Dbase83ReadsAsItsSummarySays) {
  // The second argument true opens the table read-only, so fixture files are never changed.
  auto table = Open((testing_support::FixturesDir() / "dbase" / "dbase_83.dbf").string(), true);
  // This table opens without any repair, so no notice is given.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(table->RecordCount(), 67);
  ASSERT_EQ(table->FieldCount(), 15);
  const char* names[] = {"ID",   "CATCOUNT", "AGRPCOUNT", "PGRPCOUNT", "ORDER",
                         "CODE", "NAME",     "THUMBNAIL", "IMAGE",     "PRICE",
                         "COST", "DESC",     "WEIGHT",    "TAXABLE",   "ACTIVE"};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(table->Fields()[i]->FieldName(), names[i]);
  EXPECT_EQ(table->FieldByName("DESC")->DataType(), db::ftMemo);
  EXPECT_EQ(table->FieldByName("NAME")->Size(), 100);

  table->First();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 87);
  EXPECT_EQ(table->FieldByName("CATCOUNT")->AsInteger(), 2);
  EXPECT_EQ(table->FieldByName("ORDER")->AsInteger(), 87);
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "1");
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Assorted Petits Fours");
  EXPECT_EQ(table->FieldByName("IMAGE")->AsString(), "graphics/00000001/1.jpg");
  EXPECT_DOUBLE_EQ(table->FieldByName("PRICE")->AsFloat(), 0.0);
  EXPECT_EQ(table->FieldByName("DESC")->AsString(), kRecord0Memo);
  EXPECT_DOUBLE_EQ(table->FieldByName("WEIGHT")->AsFloat(), 5.51);
  EXPECT_TRUE(table->FieldByName("TAXABLE")->AsBoolean());
  EXPECT_TRUE(table->FieldByName("ACTIVE")->AsBoolean());

  // MoveBy(9) from the first record lands on the tenth, which shows RecNo counts from one.
  table->MoveBy(9);
  EXPECT_EQ(table->RecNo(), 10);
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 34);
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "AB01");
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Apricot Brandy Fruitcake");
  EXPECT_DOUBLE_EQ(table->FieldByName("COST")->AsFloat(), 37.95);
  EXPECT_FALSE(table->FieldByName("TAXABLE")->AsBoolean());
  const std::string memo = table->FieldByName("DESC")->AsString();
  EXPECT_EQ(memo.size(), 634u);
  // rfind(prefix, 0) == 0 checks that the memo starts with that text. The size and the last eleven
  // characters check that the whole memo is read, not only its start.
  EXPECT_EQ(memo.rfind("Once tasted you will understand why we won The\r\nBoston Herald's", 0), 0u);
  EXPECT_EQ(memo.substr(memo.size() - 11), "(3lbs. 4oz)");

  int count = 0;
  // Walking with Next from First visits 67 records, the same as RecordCount, so none of them is
  // skipped.
  for (table->First(); !table->Eof(); table->Next()) ++count;
  EXPECT_EQ(count, 67);
}

TEST_F(DbaseTableTest, Dbase8bReadsEveryKindThroughFields) {
  auto table = Open((testing_support::FixturesDir() / "dbase" / "dbase_8b.dbf").string(), true);
  EXPECT_EQ(table->RecordCount(), 10);
  table->First();
  EXPECT_EQ(table->FieldByName("CHARACTER")->AsString(), "One");
  EXPECT_DOUBLE_EQ(table->FieldByName("NUMERICAL")->AsFloat(), 1.0);
  EXPECT_EQ(db::DateToText(table->FieldByName("DATE")->AsDateTime()), "01/01/1970");
  EXPECT_TRUE(table->FieldByName("LOGICAL")->AsBoolean());
  EXPECT_EQ(table->FieldByName("MEMO")->AsString(), "First memo\r\n");
  table->Last();
  EXPECT_EQ(table->FieldByName("CHARACTER")->AsString(), "Ten records stored in this database");
  // On the last record the date and the memo read as null, not as a zero date or an empty string.
  EXPECT_TRUE(table->FieldByName("DATE")->IsNull());
  EXPECT_TRUE(table->FieldByName("MEMO")->IsNull());
}

TEST_F(DbaseTableTest, Dbase03WithTwoFieldsOfOneName) {
  auto table = Open((testing_support::FixturesDir() / "dbase" / "dbase_03.dbf").string(), true);
  EXPECT_EQ(table->RecordCount(), 14);
  ASSERT_EQ(table->FieldCount(), 31);
  EXPECT_EQ(table->Fields()[0]->FieldName(), "Point_ID");
  // The two descriptors share the name Point_ID. The later one is renamed with the suffix _1, so
  // FieldByName finds each field by a name of its own.
  EXPECT_EQ(table->Fields()[30]->FieldName(), "Point_ID_1");
  EXPECT_EQ(table->FieldByName("Unfilt_Pos")->DataType(), db::ftLargeint);
  table->First();
  EXPECT_EQ(table->FieldByName("Point_ID")->AsString(), "0507121");
  EXPECT_EQ(table->FieldByName("Time")->AsString(), "10:56:30am");
  EXPECT_DOUBLE_EQ(table->FieldByName("Max_HDOP")->AsFloat(), 2.0);
}

TEST_F(DbaseTableTest, TablesOfOtherWritersOpen) {
  {
    auto table = Open((testing_support::FixturesDir() / "dbase" / "cp1251.dbf").string(), true);
    EXPECT_EQ(table->FieldCount(), 2);
    // Column gives the text of one field for each record of the walk, in order.
    EXPECT_EQ(Column(*table, "RN"), (std::vector<std::string>{"1", "2", "3", "4"}));
  }
  {
    // Its records carry a zero byte as their deletion flag: they are live records.
    auto table = Open((testing_support::FixturesDir() / "dbase" / "mazovia.dbf").string(), true);
    EXPECT_EQ(Column(*table, "A1"), (std::vector<std::string>{"2020-01-04", "2020-01-04"}));
  }
  // Neither of the two tables above gave a notice.
  EXPECT_TRUE(messages_.empty());
  {
    // A memo field, and no memo file beside it.
    auto table = Open((testing_support::FixturesDir() / "dbase" / "dbase_8c.dbf").string(), true);
    EXPECT_EQ(table->FieldCount(), 6);
    EXPECT_EQ(table->RecordCount(), 10);
    // The missing memo file gives exactly one notice, and the table still opens with all its
    // fields and records.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind("Memo file not found", 0), 0u);
  }
  // Each dataset was destroyed at the end of its scope, and its file was closed with it.
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DbaseTableTest, DbaseIiTableOpensReadOnly) {
  // The test works on a copy, so it can open the table without the read-only flag. The byte
  // comparison at the end then shows nothing was written.
  const std::string path = CopyFixture("dbase_02");
  const auto before = testing::ReadBytes(path);
  {
    auto table = Open(path);
    EXPECT_EQ(table->RecordCount(), 9);
    EXPECT_EQ(table->FieldCount(), 14);
    EXPECT_EQ(Column(*table, "FIRST"),
              (std::vector<std::string>{"Joe", "Beth", "Jim", "Joe", "Dale", "AAAAAAAAA", "TOM", "",
                                        ""}));
    table->First();
    // The table was opened without the read-only flag, yet it still refuses editing.
    EXPECT_THROW(table->Edit(), db::EDatabaseError);
  }
  // Opening and closing alone must not rewrite the header or any other byte.
  EXPECT_EQ(testing::ReadBytes(path), before);
}

TEST_F(DbaseTableTest, MissingMemoFileIsShownAndMemosCannotBeWritten) {
  const std::string path = CopyFixture("dbase_83_missing_memo");
  auto table = Open(path);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Memo file not found"), std::string::npos);
  table->First();
  // Without the memo file the memo reads as empty text, while the other fields read normally.
  EXPECT_EQ(table->FieldByName("DESC")->AsString(), "");
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Assorted Petits Fours");
  table->Edit();
  table->FieldByName("DESC")->SetAsString("new text");
  // The new text is accepted into the record buffer. Only Post, which must write the memo, fails,
  // and Cancel then drops the pending change.
  EXPECT_THROW(table->Post(), EBinaryDataSetError);
  table->Cancel();
}

TEST_F(DbaseTableTest, MissingTableFails) {
  const std::string path = (dir_ / "nothere.dbf").string();
  try {
    Open(path);
    FAIL();
  } catch (const EBinaryDataSetError& e) {
    // The message names the operation and the full path that was tried.
    EXPECT_EQ(e.Message(), "Open: Table file not found : " + path);
  }
}

// ----- Tables of our own

const std::vector<FieldSpec> kCodes = {{"CODE", 'C', 3}, {"NAME", 'C', 8}, {"QTY", 'N', 6}};

TableSpec TenRecords() {
  // The first value is the version byte written into the table header.
  TableSpec spec{0x03, kCodes, {}};
  for (int i = 0; i < 10; ++i) {
    // Codes run from 100 to 109, names from n0 to n9 and quantities from 40000 to 40009. Each
    // value fits its field: 3, 2 and 5 characters in widths of 3, 8 and 6.
    spec.records.push_back(Record(
        kCodes, {std::to_string(100 + i), "n" + std::to_string(i), std::to_string(40000 + i)}));
  }
  return spec;
}

TEST_F(DbaseTableTest, NamesAndPaths) {
  const std::string path = WriteTable("CODES.DBF", TenRecords());
  TDbaseTable table;
  EXPECT_EQ(table.ComponentInfo(), "TDbaseTable V3.7");
  EXPECT_EQ(table.RunTimePath(), ".");
  table.SetRunTimePath(dir_.str() + "/sub/..");
  // The path is normalised: "sub/.." cancels out and a trailing separator is added.
  EXPECT_EQ(table.GetPath(), dir_.str() + "/");
  table.SetTableName("codes.TXT");  // found without regard to case, extension replaced
  EXPECT_EQ(table.TableFileName(), dir_.str() + "/codes.dbf");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 10);
  table.Close();
  // A Windows path that does not exist is kept as given, and only its extension becomes lower-case
  // .dbf.
  table.SetTableName("C:\\DADOS\\CGEM.DBF");
  EXPECT_EQ(table.TableFileName(), "C:\\DADOS\\CGEM.dbf");
  // A relative run-time path lies under a base directory, so the result only ends with "dados/".
  table.SetRunTimePath("dados");
  EXPECT_EQ(table.GetPath().substr(table.GetPath().size() - 6), "dados/");
}

TEST_F(DbaseTableTest, RelativeNamesStartAtTheProgramDirectory) {
  TDbaseTable table;
  std::string program = win::ProgramDirectory();
  // With no run-time path set, relative names resolve against the program directory.
  // ProgramDirectory returns that directory with its trailing separator, as the concatenation
  // below expects.
  EXPECT_EQ(table.GetPath(), program);
  table.SetTableName("cgem.dbf");
  EXPECT_EQ(table.TableFileName(), program + "cgem.dbf");
}

TEST_F(DbaseTableTest, WindowsPathsGoThroughTheDriveMap) {
  testing_support::ScopedConfigDir config;
  fs::create_directories(dir_ / "brevant" / "MENSAL");
  // The Drives section maps drive C to dir_. The table name below must then find the files written
  // here, whatever the case of each part of the name.
  std::ofstream(config.path() / "platform.ini") << "[Drives]\nC=" << dir_.str() << ",fixed\n";
  std::vector<FieldSpec> fields = {{"CODEM", 'N', 3}, {"NOTE", 'M', 10}};
  std::vector<std::string> records = {Record(fields, {"7", "1"})};
  testing::WriteBytes(dir_ / "brevant" / "MENSAL" / "CGEM.DBF",
                      BuildTable(TableSpec{0x83, fields, records}));
  auto memo = BuildMemoHeader(2, 0, 512);
  const std::string text = "memo of 7";
  memo.insert(memo.end(), text.begin(), text.end());
  // The two 0x1A bytes end the memo text.
  memo.push_back(0x1A);
  memo.push_back(0x1A);
  testing::WriteBytes(dir_ / "brevant" / "MENSAL" / "CGEM.DBT", memo);

  auto table = Open("C:\\BREVANT\\mensal\\cgem.dbf", true);
  // No notice was given, so the memo file beside the table was found as well.
  EXPECT_TRUE(messages_.empty());
  table->First();
  EXPECT_EQ(table->FieldByName("CODEM")->AsInteger(), 7);
  EXPECT_EQ(table->FieldByName("NOTE")->AsString(), "memo of 7");
}

TEST_F(DbaseTableTest, OemCodePageIsASetting) {
  testing_support::ScopedConfigDir config;
  std::ofstream(config.path() / "platform.ini") << "[Text]\nOemCodePage=437\n";
  std::vector<FieldSpec> fields = {{"WORD", 'C', 4}};
  // 0x9B is the cent sign in code page 437 and o with stroke in 850.
  const std::string path =
      WriteTable("cp437.dbf", TableSpec{0x03, fields, {Record(fields, {"\x9B"})}});
  auto table = Open(path, true);
  table->First();
  // The stored byte is translated with the code page taken from the settings.
  EXPECT_EQ(table->FieldByName("WORD")->AsString(), "\xA2");
}

TEST_F(DbaseTableTest, TwoDatasetsShareOneTableFile) {
  const std::string path = WriteTable("shared.dbf", TenRecords());
  auto reader = Open(path);
  {
    auto writer = Open(path);
    // Two datasets opened on one path share a single open file.
    EXPECT_EQ(OpenFileCount(), 1);
    writer->Append();
    writer->FieldByName("CODE")->SetAsString("NEW");
    writer->Post();
  }
  // The file stays open while the reader still uses it, even after the writer is destroyed.
  EXPECT_EQ(OpenFileCount(), 1);
  // The reader sees the record the writer appended without being reopened.
  EXPECT_EQ(reader->RecordCount(), 11);
  EXPECT_EQ(Column(*reader, "CODE").back(), "NEW");
  reader->Close();
  EXPECT_EQ(OpenFileCount(), 0);
  // Header byte 4 is the low byte of the record count, which is 11 after the append.
  EXPECT_EQ(testing::ReadBytes(path)[4], 11);
}

// A walk reads the file a block at a time: records of every block come in order both ways, and
// what another dataset of the same table posts meanwhile is read as posted.
TEST_F(DbaseTableTest, WalksOverManyBlocksSeePostsOfAnotherDataset) {
  // Each record takes 1 + 5 + 94 = 100 bytes, so the 3000 records span many of the blocks the walk
  // reads.
  const std::vector<FieldSpec> fields = {{"N", 'N', 5}, {"FILL", 'C', 94}};
  TableSpec spec{0x03, fields, {}};
  for (int n = 0; n < 3000; ++n) spec.records.push_back(Record(fields, {std::to_string(n)}));
  const std::string path = WriteTable("walk.dbf", spec);
  auto reader = Open(path);
  auto writer = Open(path);
  int expected = 0;
  for (reader->First(); !reader->Eof(); reader->Next(), ++expected) {
    ASSERT_EQ(reader->FieldByName("N")->AsInteger(), expected);
    // The record with N = 1100 is the one the writer edits at RecNo 1101. The reader reaches it
    // only after the change was posted at N = 1000.
    if (expected == 1100) {
      EXPECT_EQ(reader->FieldByName("FILL")->AsString(), "changed");
    }
    if (expected == 1000) {
      // RecNo counts from one, so record 1101 holds N = 1100.
      writer->SetRecNo(1101);  // a record of the block the reader is in
      writer->Edit();
      writer->FieldByName("FILL")->SetAsString("changed");
      writer->Post();
      // The appended record has N = 3000, so the forward walk ends after 3001 records.
      writer->Append();
      writer->FieldByName("N")->SetAsInteger(3000);
      writer->Post();
    }
  }
  EXPECT_EQ(expected, 3001);
  // The backward walk counts expected down from 3001 to 0. It must see the appended record and the
  // changed record as well.
  for (reader->Last(); !reader->Bof(); reader->Prior()) {
    ASSERT_EQ(reader->FieldByName("N")->AsInteger(), --expected);
    if (expected == 1100) {
      EXPECT_EQ(reader->FieldByName("FILL")->AsString(), "changed");
    }
  }
  EXPECT_EQ(expected, 0);
}

TEST_F(DbaseTableTest, Cp850TextReadsAndWritesAsAnsi) {
  std::vector<FieldSpec> fields = {{"WORD", 'C', 6}};
  const std::string path =
      WriteTable("oem.dbf", TableSpec{0x03, fields, {Record(fields, {"\x41\x80\xC7\x4F"})}});
  {
    auto table = Open(path);
    table->First();
    // Reading translates the stored OEM bytes, while plain ASCII bytes pass unchanged.
    EXPECT_EQ(table->FieldByName("WORD")->AsString(), "\x41\xC7\xC3\x4F");
    table->Edit();
    table->FieldByName("WORD")->SetAsString("\xC3\xE7\xE3o");  // "Ççõ" in Windows-1252
    table->Post();
  }
  auto bytes = testing::ReadBytes(path);
  // The record starts after the 32-byte header, one 32-byte descriptor and the terminator byte.
  // After its deletion flag, the first field starts at offset 66.
  const size_t record = 32 + 32 + 1 + 1;
  EXPECT_EQ(std::string(bytes.begin() + record, bytes.begin() + record + 4), "\xC7\x87\xC6o");
}

// The language driver (header byte 29) says which code page the texts are in: a Windows one
// keeps the bytes as they are both ways, memos included; none or an MS-DOS one means the OEM
// code page of the settings.
TEST_F(DbaseTableTest, LanguageDriverDecidesWhetherTextIsTranslated) {
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 12}, {"NOTE", 'M', 10}};
  struct Case {
    uint8_t driver;
    const char* stored;  // "São" as the table stores it
  };
  // For drivers 0x57, 0x03 and 0x58 the table holds the same bytes the dataset gives. For 0x00,
  // 0x02 and 0x26 it holds the translated form.
  const Case cases[] = {{0x57, "S\xE3o"}, {0x03, "S\xE3o"}, {0x58, "S\xE3o"},
                        {0x00, "S\xC6o"}, {0x02, "S\xC6o"}, {0x26, "S\xC6o"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.driver));
    const std::string stem = "ld" + std::to_string(c.driver);
    TableSpec spec{0x8B, fields, {Record(fields, {c.stored})}};
    spec.languageDriver = c.driver;
    const std::string path = WriteTable(stem + ".dbf", spec);
    testing::WriteBytes(dir_ / (stem + ".dbt"), BuildMemoHeader(1, 512, 512));
    {
      auto table = Open(path);
      table->First();
      EXPECT_EQ(table->FieldByName("NAME")->AsString(), "S\xE3o");
      table->Edit();
      table->FieldByName("NAME")->SetAsString("\xC1guas");  // "Águas" in Windows-1252
      table->FieldByName("NOTE")->SetAsString("Concei\xE7\xE3o");
      table->Post();
      EXPECT_EQ(table->FieldByName("NAME")->AsString(), "\xC1guas");
      EXPECT_EQ(table->FieldByName("NOTE")->AsString(), "Concei\xE7\xE3o");
    }
    // A case keeps its bytes unchanged when its stored text equals the text read. The expected
    // bytes on disk are chosen from that.
    const bool ansi = c.stored[1] == '\xE3';
    const auto bytes = testing::ReadBytes(path);
    // With two descriptors the first field starts at 32 + 64 + 1 + 1 = 98.
    const size_t record = 32 + 32 * 2 + 1 + 1;
    EXPECT_EQ(bytes[29], c.driver);
    EXPECT_EQ(std::string(bytes.begin() + record, bytes.begin() + record + 5),
              ansi ? "\xC1guas" : "\xB5guas");
    const auto memo = testing::ReadBytes(dir_ / (stem + ".dbt"));
    // The memo's 9 bytes are expected 8 bytes into the block at offset 512.
    EXPECT_EQ(std::string(memo.begin() + 512 + 8, memo.begin() + 512 + 17),
              ansi ? "Concei\xE7\xE3o" : "Concei\x87\xC6o");
  }
  // A table of a Windows program in another code page (1251) reads its bytes unchanged.
  auto table = Open((testing_support::FixturesDir() / "dbase" / "cp1251.dbf").string(), true);
  EXPECT_EQ(Column(*table, "NAME")[2], "\xcd\xc8\xc8");
}

TEST_F(DbaseTableTest, DeletedRecordsAreSkippedUnlessShown) {
  TableSpec spec{0x03,
                 kCodes,
                 {Record(kCodes, {"001"}), Record(kCodes, {"002"}, '*'), Record(kCodes, {"003"}),
                  Record(kCodes, {"004"}, '*')}};
  const std::string path = WriteTable("del.dbf", spec);
  auto table = Open(path);
  EXPECT_EQ(Column(*table, "CODE"), (std::vector<std::string>{"001", "003"}));
  table->Last();
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "003");
  table->Prior();
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "001");
  EXPECT_EQ(table->RecordCount(), 4);  // deleted records count

  table->First();
  // Delete moves to the next visible record, 003.
  table->Delete();
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "003");
  table->Close();
  // The setting is changed while the table is closed and takes effect when it is opened again.
  table->SetShowDeleted(true);
  table->Open();
  EXPECT_EQ(Column(*table, "CODE"), (std::vector<std::string>{"001", "002", "003", "004"}));
  // The header is 32 + 3 * 32 + 1 = 129 bytes, so byte 129 is the deletion flag of the first
  // record.
  EXPECT_EQ(testing::ReadBytes(path)[32 * 4 + 1], '*');
}

TEST_F(DbaseTableTest, AppendedRecordsGoToTheEndAndTheHeaderCountsThem) {
  const std::string path = WriteTable("app.dbf", TenRecords());
  {
    auto table = Open(path);
    table->MoveBy(3);
    for (int i = 0; i < 3; ++i) {
      table->Insert();  // inserted in the middle, stored at the end
      table->FieldByName("CODE")->SetAsString("N" + std::to_string(i));
      table->FieldByName("QTY")->SetAsInteger(123456);
      table->Post();
      // After Post, RecNo is the stored position at the end: 11, 12 and 13.
      EXPECT_EQ(table->RecNo(), 11 + i);
    }
    EXPECT_EQ(table->RecordCount(), 13);
  }
  const auto bytes = testing::ReadBytes(path);
  const size_t headerSize = 32 + 32 * 3 + 1;
  // Records are 1 + 3 + 8 + 6 = 18 bytes, so the file should be 129 + 13 * 18 + 1 = 364 bytes. The
  // last byte is the end-of-file mark 0x1A.
  const size_t recordSize = 1 + 3 + 8 + 6;
  EXPECT_EQ(bytes[4], 13);
  ASSERT_EQ(bytes.size(), headerSize + 13 * recordSize + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
  auto table = Open(path, true);
  EXPECT_EQ(Column(*table, "CODE").back(), "N2");
  EXPECT_EQ(Column(*table, "QTY").back(), "123456");
  EXPECT_EQ(Column(*table, "QTY").front(), "40000");
}

TEST_F(DbaseTableTest, EditsAreWrittenInPlaceAndTooLongValuesRefused) {
  const std::string path = WriteTable("edit.dbf", TenRecords());
  {
    auto table = Open(path);
    table->MoveBy(2);
    table->Edit();
    table->FieldByName("NAME")->SetAsString("changed!");
    // Seven digits do not fit the six-wide field. The setter throws, and the field keeps 40002.
    EXPECT_THROW(table->FieldByName("QTY")->SetAsInteger(1234567), EFieldToLongError);
    EXPECT_EQ(table->FieldByName("QTY")->AsInteger(), 40002);
    table->Post();
  }
  auto table = Open(path, true);
  EXPECT_EQ(Column(*table, "NAME")[2], "changed!");
  // The edit rewrote the third record in place, so the record count stays 10.
  EXPECT_EQ(table->RecordCount(), 10);
}

TEST_F(DbaseTableTest, ReadOnlyTableIsLeftAlone) {
  const std::string path = WriteTable("ro.dbf", TenRecords());
  const auto before = testing::ReadBytes(path);
  {
    auto table = Open(path, true);
    table->First();
    EXPECT_THROW(table->Edit(), db::EDatabaseError);
  }
  EXPECT_EQ(testing::ReadBytes(path), before);
}

TEST_F(DbaseTableTest, BookmarksAndFilter) {
  const std::string path = WriteTable("bm.dbf", TenRecords());
  auto table = Open(path);
  table->MoveBy(4);
  // This is the bookmark of the fifth record, which has code 104.
  const db::TBookmarkStr mark = table->Bookmark();
  table->First();
  table->GotoBookmark(mark);
  EXPECT_EQ(table->FieldByName("CODE")->AsString(), "104");
  // Four bytes with 99 in the first name record 99, which the ten-record table does not have.
  db::TBookmarkStr bad(4, '\0');
  bad[0] = 99;
  try {
    table->GotoBookmark(bad);
    FAIL();
  } catch (const EBinaryDataSetError& e) {
    EXPECT_EQ(e.Message(), "Bookmark 99 not found");
  }
  table->SetOnFilterRecord(
      [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("QTY")->AsInteger() % 3 == 0; });
  table->SetFiltered(true);
  EXPECT_EQ(Column(*table, "CODE"), (std::vector<std::string>{"102", "105", "108"}));
}

TEST_F(DbaseTableTest, EmptyTable) {
  const std::string path = WriteTable("empty.dbf", TableSpec{0x03, kCodes, {}});
  auto table = Open(path);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->IsEmpty());
  // On an empty table the fields read as null rather than raising an error.
  EXPECT_TRUE(table->FieldByName("CODE")->IsNull());
}

TEST_F(DbaseTableTest, MemosWrittenAndReadBack) {
  std::vector<FieldSpec> fields = {{"CODE", 'C', 3}, {"NOTE", 'M', 10}};
  for (uint8_t version : {uint8_t{0x83}, uint8_t{0x8B}}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::string name = version == 0x83 ? "m3" : "m4";
    const std::string path =
        WriteTable(name + ".dbf", TableSpec{version, fields, {Record(fields, {"001"})}});
    testing::WriteBytes(dir_ / (name + ".dbt"), BuildMemoHeader(1, 512, 512));
    // The 700 characters check that a long memo comes back whole.
    const std::string longText(700, 'L');
    {
      auto table = Open(path);
      table->First();
      // The memo field of the new record is blank, so it reads as null.
      EXPECT_TRUE(table->FieldByName("NOTE")->IsNull());
      table->Edit();
      table->FieldByName("NOTE")->SetAsString("first \xE7 memo");
      table->Post();
      table->Append();
      table->FieldByName("CODE")->SetAsString("002");
      table->FieldByName("NOTE")->SetAsString(longText);
      table->Post();
    }
    auto table = Open(path, true);
    table->First();
    EXPECT_EQ(table->FieldByName("NOTE")->AsString(), "first \xE7 memo");
    table->Next();
    EXPECT_EQ(table->FieldByName("NOTE")->AsString(), longText);
    const auto bytes = testing::ReadBytes(path);
    // The header is 32 + 2 * 32 + 1 = 97 bytes. The first record's memo field starts at 97 + 1 + 3
    // = 101 and holds block number 1, right-justified in 10 characters.
    EXPECT_EQ(std::string(bytes.begin() + 32 * 3 + 1 + 4, bytes.begin() + 32 * 3 + 1 + 14),
              "         1");
  }
}

// ----- Indexes

TEST_F(DbaseTableTest, IndexOrdersByCodeThenRecord) {
  TableSpec spec{
      0x03,
      kCodes,
      {Record(kCodes, {"002", "b"}), Record(kCodes, {"001", "a"}), Record(kCodes, {"010", "c"}),
       Record(kCodes, {"001", "d"}), Record(kCodes, {"005", "e"}, '*')}};
  const std::string path = WriteTable("reg.dbf", spec);
  auto table = Open(path, true);
  table->SetRunTimePath(dir_.str());
  // The key field is matched without regard to case. The deleted record 005 stays out of every
  // walk.
  table->CreateIndexFile("ORDEM", "codE");
  EXPECT_EQ(table->OpenIndexCount(), 1);
  // Creating the index does not select it, so the walk is still in stored order.
  EXPECT_EQ(Column(*table, "NAME"), (std::vector<std::string>{"b", "a", "c", "d"}));
  table->SelectIndex("ORDEM");
  ASSERT_NE(table->CurrentIndex(), nullptr);
  // Codes come in ascending order, and the two records with code 001 keep their stored order, a
  // before d.
  EXPECT_EQ(Column(*table, "NAME"), (std::vector<std::string>{"a", "d", "b", "c"}));
  EXPECT_TRUE(fs::exists(dir_ / "ORDEM"));
  table->DeleteIndexFile("ORDEM");
  EXPECT_FALSE(fs::exists(dir_ / "ORDEM"));
  // Deleting the index file leaves the selected order in effect on this open dataset.
  EXPECT_EQ(Column(*table, "NAME"), (std::vector<std::string>{"a", "d", "b", "c"}));
  table->Close();
  // Closing the table closes its index too.
  EXPECT_EQ(table->OpenIndexCount(), 0);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DbaseTableTest, IndexFollowsPostsAndBookmarks) {
  const std::string path = WriteTable("idx.dbf", TenRecords());
  auto table = Open(path);
  table->SetRunTimePath(dir_.str());
  table->CreateIndexFile("byname.ndx", "NAME");
  table->SelectIndex("BYNAME.NDX");
  table->First();
  table->Edit();
  table->FieldByName("NAME")->SetAsString("zzz");  // n0 moves to the end
  table->Post();
  table->Append();
  table->FieldByName("NAME")->SetAsString("a");
  table->Post();
  std::vector<std::string> names = Column(*table, "NAME");
  EXPECT_EQ(names.front(), "a");
  EXPECT_EQ(names.back(), "zzz");
  // There are ten records plus the appended "a". The edited n0 now sorts last as zzz.
  EXPECT_EQ(names.size(), 11u);
  table->First();
  table->Next();
  const db::TBookmarkStr mark = table->Bookmark();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "n1");
  table->Last();
  table->GotoBookmark(mark);
  // The bookmark returns to n1, and Next follows the index order to n2.
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "n1");
  table->Next();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "n2");
}

TEST_F(DbaseTableTest, IndexOnAnUnknownFieldShowsNothing) {
  const std::string path = WriteTable("unk.dbf", TenRecords());
  auto table = Open(path, true);
  table->SetRunTimePath(dir_.str());
  table->CreateIndexFile("X", "NOSUCH");
  table->SelectIndex("X");
  table->First();
  // An index on a field the table lacks shows no record at all.
  EXPECT_TRUE(table->Eof());
}

TEST_F(DbaseTableTest, IndexFileKeepsTheCaseOfItsPath) {
  fs::create_directory(dir_ / "Dados");
  const std::string path = WriteTable("Dados/t.dbf", TenRecords());
  auto table = Open(path, true);
  table->SetRunTimePath(dir_.str() + "/Dados");
  table->CreateIndexFile("Ordem", "CODE");
  EXPECT_TRUE(fs::exists(dir_ / "Dados" / "Ordem"));
  // The directory and index names keep the case given, and no lower-case directory is created.
  EXPECT_FALSE(fs::exists(dir_ / "dados"));
}

TEST_F(DbaseTableTest, IndexInADirectoryThatCannotTakeItFailsClearly) {
  const std::string path = WriteTable("t.dbf", TenRecords());
  auto table = Open(path, true);
  table->SetRunTimePath(dir_.str() + "/no/such/dir");
  try {
    table->CreateIndexFile("ORDEM", "CODE");
    FAIL();
  } catch (const EBinaryDataSetError& e) {
    EXPECT_NE(e.Message().find("cannot create the index file"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("ORDEM"), std::string::npos);
  }
  // Directory permissions do not stop root, so the locked-directory check runs only for other
  // users.
  if (::geteuid() != 0) {
    fs::create_directory(dir_ / "locked");
    // The directory can be read and searched but not written.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    table->SetRunTimePath(dir_.str() + "/locked");
    EXPECT_THROW(table->CreateIndexFile("ORDEM", "CODE"), EBinaryDataSetError);
    // Full permissions are restored so that the directory can be removed afterwards.
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
  }
  // Neither failed attempt left an index open.
  EXPECT_EQ(table->OpenIndexCount(), 0);
}

TEST_F(DbaseTableTest, KeyTooLongForAnIndexIsRefused) {
  std::vector<FieldSpec> fields = {{"TEXT", 'C', 250}};
  const std::string path = WriteTable("long.dbf", TableSpec{0x03, fields, {Record(fields, {"x"})}});
  auto table = Open(path, true);
  table->SetRunTimePath(dir_.str());
  // A key 250 characters wide is refused when the index is created.
  EXPECT_THROW(table->CreateIndexFile("L", "TEXT"), EBinaryDataSetError);
  table->Close();
  // The refused index leaves no file open.
  EXPECT_EQ(OpenFileCount(), 0);
}

}  // namespace
}  // namespace dbf
