// The sample trees come out as their definitions say: read back through the readers the programs
// use, every live row with every value; in the bytes, the MS-DOS layout, code page 850 and the
// deletion mark; and a cell that does not fit is refused rather than cut.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbase_table.h"
#include "examples/dos_books.h"
#include "examples/windows_tables.h"
#include "platform/bde/table.h"
#include "platform/dataset/field.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/datetime.h"
#include "platform/testing/test_support.h"

namespace examples {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of `data` at `at` are `expected`.
::testing::AssertionResult BytesAt(const std::string& data, size_t at, std::string_view expected) {
  if (data.compare(at, expected.size(), expected) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "at " << at << ": \"" << data.substr(at, expected.size()) << "\"";
}

size_t LiveRows(const TBookTable& table) {
  size_t live = 0;
  for (const TRow& row : table.rows) live += row.deleted ? 0 : 1;
  return live;
}

// The dataset's records, from its first, against the table's live rows, value by value.
void ExpectRows(db::TDataSet& dataset, const TBookTable& table) {
  dataset.First();
  for (const TRow& row : table.rows) {
    if (row.deleted) continue;
    ASSERT_FALSE(dataset.Eof()) << table.path << ": fewer records than rows";
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const TColumn& column = table.columns[i];
      const std::string_view cell = i < row.cells.size() ? row.cells[i] : "";
      db::TField& field = *dataset.FieldByName(std::string(column.name));
      const std::string where = table.path + " " + std::string(column.name) + " \"" +
                                std::string(cell) + "\"";
      if (cell.empty()) {
        EXPECT_EQ(field.AsString(), "") << where;
      } else if (column.type == 'N') {
        EXPECT_DOUBLE_EQ(field.AsFloat(), NumberCell(cell)) << where;
      } else if (column.type == 'I' || column.type == 'S') {
        EXPECT_EQ(field.AsLargeInt(), WholeNumberCell(cell)) << where;
      } else if (column.type == 'D') {
        const TDateCell date = DateCell(cell);
        EXPECT_EQ(field.AsDateTime(), rtl::EncodeDate(date.year, date.month, date.day)) << where;
      } else {
        EXPECT_EQ(field.AsString(), win::Utf8ToAnsi(cell)) << where;
      }
    }
    dataset.Next();
  }
  EXPECT_TRUE(dataset.Eof()) << table.path << ": more records than rows";
}

class ExampleTreesTest : public ::testing::Test {
 protected:
  testing_support::ScopedConfigDir config_;  // OEM code page 850, the default
  testing_support::TempDir drive_;
};

TEST_F(ExampleTreesTest, TheMsDosBooksReadBackAsDefinedWithoutTheirDeletedRows) {
  WriteDosBooks(drive_.path());
  size_t deleted = 0;
  for (const TBookTable& table : DosBooks()) {
    SCOPED_TRACE(table.path);
    dbf::TDbaseTable dataset;
    dataset.SetTableName(HostPathOf(drive_.path(), table.path).string());
    dataset.SetReadOnly(true);
    dataset.Open();
    EXPECT_EQ(dataset.RecordCount(), static_cast<int>(table.rows.size()));
    ExpectRows(dataset, table);
    deleted += table.rows.size() - LiveRows(table);
  }
  EXPECT_EQ(deleted, 2u);  // a company and a sold asset
  for (std::string_view directory : DosEmptyDirectories()) {
    EXPECT_TRUE(fs::is_directory(HostPathOf(drive_.path(), directory))) << directory;
  }
}

// The registry's bytes, from the dBASE III layout: header, the first record in code page 850,
// the deleted third record, and its memo in block 1 ended by two 0x1A.
TEST_F(ExampleTreesTest, TheCompanyRegistryIsDbase3InCodePage850) {
  WriteDosBooks(drive_.path());
  const std::string table = Bytes(drive_.path() / "CONTABIL" / "MENSAL" / "CGEM.DBF");
  const size_t headerSize = 32 + 12 * 32 + 1;  // 12 fields
  const size_t recordSize = 183;
  ASSERT_EQ(table.size(), headerSize + 3 * recordSize + 1);
  using std::literals::string_view_literals::operator""sv;
  EXPECT_TRUE(BytesAt(table, 0, "\x83\x63\x0C\x1E\x03\x00\x00\x00\xA1\x01\xB7\x00"sv));
  EXPECT_TRUE(BytesAt(table, 32, "CODEM\0\0\0\0\0\0C"sv));
  EXPECT_TRUE(BytesAt(table, headerSize - 1, "\x0D"));
  EXPECT_TRUE(BytesAt(table, headerSize, " 001Padaria P\xC6o Quente Ltda "));
  EXPECT_TRUE(BytesAt(table, headerSize + recordSize, " 002A\x87ougue Irm\xC6os Gon\x87\x61lves"));
  EXPECT_TRUE(BytesAt(table, headerSize + 2 * recordSize, "*003Livraria Esperan\x87\x61"));
  EXPECT_TRUE(BytesAt(table, table.size() - 1, "\x1A"));
  // OBS, the last 10 bytes of the first record: the memo's block number as text.
  EXPECT_TRUE(BytesAt(table, headerSize + recordSize - 10, "         1"));

  const std::string memo = Bytes(drive_.path() / "CONTABIL" / "MENSAL" / "CGEM.DBT");
  EXPECT_TRUE(BytesAt(memo, 0, "\x03\x00\x00\x00"sv));  // next free block: two memos
  EXPECT_TRUE(BytesAt(memo, 512, "Cliente desde mar\x87o de 1991. Balan\x87o anual"));
  EXPECT_TRUE(BytesAt(memo, 512 + 93, "escrit\xA2rio.\x1A\x1A"));
}

TEST_F(ExampleTreesTest, TheWindowsTablesReadBackAsDefinedMemosIncluded) {
  WriteWindowsTables(drive_.path());
  for (const TBookTable& table : WindowsTables()) {
    SCOPED_TRACE(table.path);
    const fs::path path = HostPathOf(drive_.path(), table.path);
    bde::TTable dataset;
    dataset.SetDatabaseName(path.parent_path().string());
    dataset.SetTableName(path.filename().string());
    dataset.Open();
    EXPECT_EQ(dataset.RecordCount(), static_cast<int>(table.rows.size()));
    ExpectRows(dataset, table);
  }
}

TEST_F(ExampleTreesTest, EveryTemplateHasAValidLayout) {
  for (const TWindowsProduct& product : WindowsProducts()) {
    for (std::string_view name : product.templates) {
      EXPECT_NO_THROW(target_tables::BuildTargetDictionary(TemplateTable(name))) << name;
    }
  }
  EXPECT_THROW(TemplateTable("NOPE"), std::invalid_argument);
}

// Nothing is cut: a value that does not fit its column stops the writer, naming the table. Text is measured in the bytes of the file's code page, so "Ação" fits four.
TEST_F(ExampleTreesTest, ACellThatDoesNotFitIsRefused) {
  struct Case {
    TBookTable table;
    bool dbase;
    bool fits;
  };
  const std::vector<Case> cases = {
      {{"T/FITS.DBF", {{"NOME", 'C', 4}, {"VALOR", 'N', 6, 2}}, {{{"Ação", "-12.50"}}}}, true,
       true},
      {{"T/LONG.DBF", {{"NOME", 'C', 4}}, {{{"Ações"}}}}, true, false},
      {{"T/WIDE.DBF", {{"VALOR", 'N', 6, 2}}, {{{"1234.50"}}}}, true, false},
      {{"T/WORD.DBF", {{"VALOR", 'N', 6, 2}}, {{{"12,50"}}}}, true, false},
      {{"T/DATE.DBF", {{"DATA", 'D', 8}}, {{{"19991340"}}}}, true, false},
      {{"T/MORE.DBF", {{"NOME", 'C', 4}}, {{{"a", "b"}}}}, true, false},
      {{"T/FITS.DB", {{"NOME", 'A', 4}, {"N", 'I'}}, {{{"Ação", "7"}}}}, false, true},
      {{"T/LONG.DB", {{"NOME", 'A', 4}}, {{{"Ações"}}}}, false, false},
      {{"T/TYPE.DB", {{"NOME", 'C', 4}}, {{{"x"}}}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.path);
    const auto write = [&] {
      c.dbase ? WriteDosTable(drive_.path(), c.table) : WriteWindowsTable(drive_.path(), c.table);
    };
    if (c.fits) {
      EXPECT_NO_THROW(write());
      continue;
    }
    try {
      write();
      ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.table.path), std::string::npos) << e.what();
    }
  }
}

TEST_F(ExampleTreesTest, TheBooksAreNotWrittenInAnotherOemCodePage) {
  std::ofstream(config_.path() / "platform.ini") << "[Text]\nOemCodePage=437\n";
  EXPECT_THROW(WriteDosBooks(drive_.path()), std::runtime_error);
  EXPECT_FALSE(fs::exists(drive_.path() / "CONTABIL"));
}

}  // namespace
}  // namespace examples
