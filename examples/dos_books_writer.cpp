// Writes the MS-DOS books: an empty dBASE III table (and memo file) made here from the layout
// below, then filled row by row through the dBASE dataset, which puts the text into the OEM code
// page, stores memos in the memo file and marks deleted rows as the MS-DOS programs did.
//
// dBASE III table header (little-endian):
//   0  1  version: 0x03, or 0x83 with a memo file      1  3  last update: year - 1900, month, day
//   4  4  record count                                  8  2  header size
//   10 2  record size (the deletion byte + the fields)  12 20 zero
//   32    one 32-byte descriptor per field: name 0-10 (zero-padded), type letter 11, length 16,
//         decimals 17, the rest zero
//   then  0x0D, and 0x1A after the last record
// dBASE III memo file: a 512-byte block 0 whose first 4 bytes give the next free block (1).
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/dbase_table.h"
#include "examples/dos_books.h"
#include "platform/dataset/field.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/datetime.h"

namespace examples {
namespace {

constexpr uint8_t kVersionDbase3 = 0x03;
constexpr uint8_t kVersionDbase3WithMemo = 0x83;
constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFieldNameMax = 10;
constexpr size_t kMemoBlockSize = 512;
// The day the books were closed for the last time on MS-DOS.
constexpr char kLastUpdate[3] = {99, 12, 30};

void PutLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool HasMemo(const TBookTable& table) {
  for (const TColumn& column : table.columns) {
    if (column.type == 'M') return true;
  }
  return false;
}

std::vector<uint8_t> EmptyTableBytes(const TBookTable& table) {
  const size_t headerSize = kHeaderSize + kDescriptorSize * table.columns.size() + 1;
  size_t recordSize = 1;
  std::vector<uint8_t> bytes(headerSize, 0);
  bytes[0] = HasMemo(table) ? kVersionDbase3WithMemo : kVersionDbase3;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const TColumn& column = table.columns[i];
    if (column.name.size() > kFieldNameMax || column.length < 1 || column.length > 254) {
      throw std::invalid_argument(table.path + ": the column " +
                                  std::string(column.name) + " cannot be a dBASE field");
    }
    const size_t at = kHeaderSize + i * kDescriptorSize;
    column.name.copy(reinterpret_cast<char*>(&bytes[at]), column.name.size());
    bytes[at + 11] = static_cast<uint8_t>(column.type);
    bytes[at + 16] = static_cast<uint8_t>(column.length);
    bytes[at + 17] = static_cast<uint8_t>(column.decimals);
    recordSize += static_cast<size_t>(column.length);
  }
  PutLe(bytes, 8, static_cast<uint32_t>(headerSize), 2);
  PutLe(bytes, 10, static_cast<uint32_t>(recordSize), 2);
  bytes[headerSize - 1] = 0x0D;
  bytes.push_back(0x1A);
  return bytes;
}

std::vector<uint8_t> EmptyMemoBytes() {
  std::vector<uint8_t> bytes(kMemoBlockSize, 0);
  PutLe(bytes, 0, 1, 4);
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Raises std::invalid_argument when the cell is not a value of its column or does not fit it.
void CheckCell(const TColumn& column, std::string_view cell) {
  if (cell.empty()) return;
  size_t width = cell.size();
  switch (column.type) {
    case 'C': width = win::Utf8ToAnsi(cell).size(); break;
    case 'M': return;
    case 'N': column.decimals > 0 ? NumberCell(cell) : WholeNumberCell(cell); break;
    case 'D': DateCell(cell); break;
    case 'L': LogicalCell(cell); break;
    default: throw std::invalid_argument("the column " + std::string(column.name) +
                                         " has no dBASE type");
  }
  // Text, and the digits, sign and point of a number, must fit the column's width.
  if (width > static_cast<size_t>(column.length)) {
    throw std::invalid_argument("\"" + std::string(cell) + "\" does not fit the column " +
                                std::string(column.name));
  }
}

void CheckRows(const TBookTable& table) {
  for (size_t n = 0; n < table.rows.size(); ++n) {
    const TRow& row = table.rows[n];
    try {
      if (row.cells.size() > table.columns.size()) {
        throw std::invalid_argument("more cells than columns");
      }
      for (size_t i = 0; i < row.cells.size(); ++i) CheckCell(table.columns[i], row.cells[i]);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(table.path + ", row " + std::to_string(n + 1) + ": " +
                                  e.what());
    }
  }
}

// Puts one checked cell into the field of the appended record; a blank cell leaves it blank.
void SetCell(const TColumn& column, std::string_view cell, db::TField& field) {
  if (cell.empty()) return;
  switch (column.type) {
    case 'N':
      if (column.decimals > 0) {
        field.SetAsFloat(NumberCell(cell));
      } else {
        field.SetAsLargeInt(WholeNumberCell(cell));
      }
      break;
    case 'D': {
      const TDateCell date = DateCell(cell);
      field.SetAsDateTime(rtl::EncodeDate(date.year, date.month, date.day));
      break;
    }
    case 'L': field.SetAsBoolean(LogicalCell(cell)); break;
    default: field.SetAsString(win::Utf8ToAnsi(cell)); break;
  }
}

}  // namespace

void WriteDosTable(const std::filesystem::path& driveRoot, const TBookTable& table) {
  CheckRows(table);
  const std::filesystem::path path = HostPathOf(driveRoot, table.path);
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path, EmptyTableBytes(table));
  if (HasMemo(table)) WriteFile(std::filesystem::path(path).replace_extension(".DBT"),
                                EmptyMemoBytes());

  dbf::TDbaseTable dataset;
  dataset.SetTableName(path.string());
  dataset.Open();
  for (const TRow& row : table.rows) {
    dataset.Append();
    for (size_t i = 0; i < row.cells.size(); ++i) {
      const TColumn& column = table.columns[i];
      SetCell(column, row.cells[i], *dataset.FieldByName(std::string(column.name)));
    }
    dataset.Post();
    if (row.deleted) dataset.Delete();
  }
  dataset.Close();
  // The dataset dates the header with today; the books were last touched on MS-DOS.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(1);
  file.write(kLastUpdate, sizeof kLastUpdate);
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void WriteDosBooks(const std::filesystem::path& driveRoot) {
  if (win::GetOEMCP() != 850) {
    throw std::runtime_error(
        "The MS-DOS books are in code page 850, but the settings give another OEM code page "
        "([Text] OemCodePage of platform.ini).");
  }
  for (const TBookTable& table : DosBooks()) WriteDosTable(driveRoot, table);
  for (std::string_view directory : DosEmptyDirectories()) {
    std::filesystem::create_directories(HostPathOf(driveRoot, directory));
  }
}

}  // namespace examples
