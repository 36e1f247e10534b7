// Writes the Windows edition's Paradox tables with the project's Paradox writer, in Windows-1252.
#include <stdexcept>
#include <string>

#include "examples/windows_tables.h"
#include "platform/kernel/codepage.h"
#include "tests/paradox_writer/paradox_writer.h"

namespace examples {
namespace {

using pxwriter::FieldType;

// The length only matters for 'A' and 'M'. For example, {"HISTORICO", 'M', 20} becomes a Memo
// field of 20, while an 'N' column ignores any length.
pxwriter::Field ParadoxField(const TBookTable& table, const TColumn& column) {
  const std::string name(column.name);
  switch (column.type) {
    case 'A': return {name, FieldType::Alpha, column.length};
    case 'S': return {name, FieldType::Short};
    case 'I': return {name, FieldType::Long};
    case 'N': return {name, FieldType::Number};
    case 'D': return {name, FieldType::Date};
    case 'L': return {name, FieldType::Logical};
    case 'M': return {name, FieldType::Memo, column.length};
    default:
      // Raised before any row is read, and the message already holds the table path, so
      // WriteWindowsTable does not wrap it again.
      throw std::invalid_argument(table.path + ": the column " + name + " has no Paradox type");
  }
}

pxwriter::Value ParadoxValue(const TColumn& column, std::string_view cell) {
  // An empty cell becomes a default-constructed Value, whatever the column type.
  if (cell.empty()) return {};
  switch (column.type) {
    case 'A':
    // Cells are UTF-8 in the definitions; text and memo cells are stored in Windows-1252.
    case 'M': return win::Utf8ToAnsi(cell);
    case 'S':
    case 'I': return WholeNumberCell(cell);
    case 'N': return NumberCell(cell);
    case 'D': {
      const TDateCell date = DateCell(cell);
      return pxwriter::Date{date.year, date.month, date.day};
    }
    // From WriteWindowsTable only 'L' reaches here, since every field is built first and
    // ParadoxField rejects all other letters.
    default: return LogicalCell(cell);
  }
}

}  // namespace

void WriteWindowsTable(const std::filesystem::path& driveRoot, const TBookTable& table) {
  std::vector<pxwriter::Field> fields;
  for (const TColumn& column : table.columns) fields.push_back(ParadoxField(table, column));
  pxwriter::TParadoxWriter writer(fields);
  // A row's invalid_argument is rethrown with the path and a 1-based row number, so index 2
  // reports "row 3".
  for (size_t n = 0; n < table.rows.size(); ++n) {
    const TRow& row = table.rows[n];
    try {
      // A row with fewer cells than columns passes through as a shorter value list.
      if (row.cells.size() > table.columns.size()) {
        throw std::invalid_argument("more cells than columns");
      }
      std::vector<pxwriter::Value> values;
      for (size_t i = 0; i < row.cells.size(); ++i) {
        values.push_back(ParadoxValue(table.columns[i], row.cells[i]));
      }
      writer.AddRecord(values);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(table.path + ", row " + std::to_string(n + 1) + ": " +
                                  e.what());
    }
  }
  const std::filesystem::path path = HostPathOf(driveRoot, table.path);
  // The EMPccc and ANOyyyy directories may not exist before the first write.
  std::filesystem::create_directories(path.parent_path());
  writer.Save(path);
}

void WriteWindowsTables(const std::filesystem::path& driveRoot) {
  for (const TBookTable& table : WindowsTables()) WriteWindowsTable(driveRoot, table);
}

}  // namespace examples
