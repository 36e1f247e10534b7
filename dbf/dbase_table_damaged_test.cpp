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

}  // namespace
}  // namespace dbf
