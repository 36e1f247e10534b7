// The sample data's one shape: a table written as data - where it lies, its columns, its rows of
// text cells - from which both the MS-DOS books (dBASE) and the Windows edition's tables (Paradox)
// are made. A cell holds the value as a person reads it: text in UTF-8, numbers with a point,
// dates as YYYYMMDD, logicals as T or F; an empty cell is a blank (null) value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace examples {

// A column. The type letter is the file format's own:
//   dBASE:   C text, N number, D date, L logical, M memo
//   Paradox: A alpha, S short, I long integer, N number, D date, L logical, M memo
// length: characters of a text, digits of a dBASE number (with its point and decimals), bytes a
// Paradox memo keeps in the record, 10 for a dBASE memo.
struct TColumn {
  std::string_view name;
  char type;
  int length = 0;
  int decimals = 0;
};

inline constexpr bool kDeleted = true;

struct TRow {
  std::vector<std::string_view> cells;  // in column order; fewer cells leave the rest blank
  bool deleted = false;                 // dBASE only: a row marked deleted, kept in the file
};

struct TBookTable {
  std::string path;  // below the drive root, "/" between the parts: CONTABIL/MENSAL/CGEM.DBF
  std::vector<TColumn> columns;
  std::vector<TRow> rows;
};

// The host path of a table's file below a drive root.
std::filesystem::path HostPathOf(const std::filesystem::path& driveRoot, std::string_view path);

// Cells read as values. Each raises std::invalid_argument naming the cell when it is not one.
int64_t WholeNumberCell(std::string_view cell);
double NumberCell(std::string_view cell);
struct TDateCell {
  int year, month, day;
};
TDateCell DateCell(std::string_view cell);
bool LogicalCell(std::string_view cell);

}  // namespace examples
