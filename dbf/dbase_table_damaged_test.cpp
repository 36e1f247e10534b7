// Tables that other programs left damaged: they are read whole, what cannot be read is reported,
// and nothing of it ends the reading.
#include <gtest/gtest.h>

#include "dbf/dbase_table.h"
#include "dbf/field_text.h"
#include "dbf/table_test_fixture.h"
#include "dbf/test_tables.h"
#include "platform/dataset/fields.h"

namespace dbf {
namespace {

using testing::BuildMemoHeader;
using testing::DbaseTableTest;
using testing::FieldSpec;
using testing::Record;
using testing::TableSpec;

// The header says less than the fields take: every buffer must hold the record the fields make.
TEST_F(DbaseTableTest, HeaderThatUnderstatesTheRecordSizeIsEditedSafely) {
  const std::vector<FieldSpec> fields = {{"TEXT", 'C', 100}};
  for (int stated : {10, 0, 1}) {
    SCOPED_TRACE(stated);
    const std::string stem = "under" + std::to_string(stated);
    TableSpec spec{0x03, fields, {Record(fields, {"b first"}), Record(fields, {"a second"})}};
    spec.recordSize = stated;
    const std::string path = WriteTable(stem + ".dbf", spec);
    {
      auto table = Open(path);
      table->SetRunTimePath(dir_.str());
      table->CreateIndexFile(stem + ".ndx", "TEXT");
      table->SelectIndex(stem + ".ndx");
      table->First();
      ASSERT_EQ(table->FieldByName("TEXT")->AsString(), "a second");
      const db::TBookmarkStr mark = table->Bookmark();
      table->Edit();
      table->FieldByName("TEXT")->SetAsString("c edited");
      table->Post();
      table->Append();
      table->FieldByName("TEXT")->SetAsString("d appended");
      table->Post();
      table->Last();
      table->GotoBookmark(mark);
      EXPECT_EQ(table->FieldByName("TEXT")->AsString(), "c edited");
      table->Next();
      EXPECT_EQ(table->FieldByName("TEXT")->AsString(), "d appended");
    }
    auto table = Open(path, true);
    EXPECT_EQ(Column(*table, "TEXT"),
              (std::vector<std::string>{"b first", "c edited", "d appended"}));
    const auto bytes = testing::ReadBytes(path);
    EXPECT_EQ(bytes.size(), 32u + 32 + 1 + 3 * 101 + 1);
  }
}

// A date that is no date reads as a blank one through every way of reading it, so a conversion
// writes a null instead of stopping or inventing a day.
TEST_F(DbaseTableTest, StoredTextThatIsNoDateReadsAsBlank) {
  const std::vector<FieldSpec> fields = {{"CODE", 'C', 3}, {"WHEN", 'D', 8}};
  TableSpec spec{0x03, fields, {}};
  const char* const texts[] = {"00000000", "19990230", " 98 0203", "19991301", "19990115"};
  for (const char* text : texts) spec.records.push_back(Record(fields, {"x", text}));
  auto table = Open(WriteTable("dates.dbf", spec), true);
  db::TField* when = table->FieldByName("WHEN");
  int row = 0;
  for (table->First(); !table->Eof(); table->Next(), ++row) {
    SCOPED_TRACE(texts[row]);
    if (row == 4) {
      EXPECT_EQ(when->AsString(), "15/01/1999");
      continue;
    }
    EXPECT_TRUE(when->IsNull());
    EXPECT_EQ(when->AsString(), "");
    EXPECT_TRUE(when->AsVariant().IsNull());
    EXPECT_EQ(when->AsDateTime(), 0);
  }
  EXPECT_EQ(row, 5);
}

// Memos that the memo file cannot give whole read as what it holds, and the first of a table is
// shown with the table, field and record, so the loss is seen while the reading goes on.
TEST_F(DbaseTableTest, MemoPastTheEndOfTheMemoFileIsShownOncePerTable) {
  const std::vector<FieldSpec> fields = {{"CODE", 'C', 3}, {"NOTE", 'M', 10}};
  TableSpec spec{0x83,
                 fields,
                 {Record(fields, {"001", "         1"}), Record(fields, {"002", "      9999"}),
                  Record(fields, {"003", "        50"}), Record(fields, {"004", "         1"})}};
  const std::string path = WriteTable("lost.dbf", spec);
  auto memo = BuildMemoHeader(2, 512, 512);
  const std::string text = "kept\x1A\x1A";
  memo.insert(memo.end(), text.begin(), text.end());
  testing::WriteBytes(dir_ / "lost.dbt", memo);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    messages_.clear();
    auto table = Open(path, true);
    EXPECT_EQ(Column(*table, "NOTE"), (std::vector<std::string>{"kept", "", "", "kept"}));
    ASSERT_EQ(messages_.size(), 1u);
    const std::string& shown = messages_[0];
    EXPECT_EQ(shown.rfind("Memo past the end of the memo file,\r", 0), 0u) << shown;
    EXPECT_NE(shown.find("\rTable : " + path + "\r"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rField : NOTE\r"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rRecord : 2\r"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Block 9999 "), std::string::npos) << shown;
  }

  // A dBASE IV memo whose length runs past the end: what the file holds, shown the same way.
  spec.version = 0x8B;
  spec.records = {Record(fields, {"001", "1"})};
  const std::string cutPath = WriteTable("cut.dbf", spec);
  memo = BuildMemoHeader(2, 512, 512);
  const std::string cut = std::string("\xFF\xFF\x08\x00\xE8\x03\x00\x00", 8) + "half a memo";
  memo.insert(memo.end(), cut.begin(), cut.end());
  testing::WriteBytes(dir_ / "cut.dbt", memo);
  messages_.clear();
  auto table = Open(cutPath, true);
  table->First();
  EXPECT_EQ(table->FieldByName("NOTE")->AsString(), "half a memo");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Memo cut short by the end of the memo file,\r", 0), 0u);
  EXPECT_NE(messages_[0].find("\rRecord : 1\r"), std::string::npos) << messages_[0];
}

}  // namespace
}  // namespace dbf
