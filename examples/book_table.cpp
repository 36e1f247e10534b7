/*
 * Turns the sample's text cells into values and drive-relative paths into host paths. Every
 * malformed cell ends in std::invalid_argument through NotA, whose message quotes the cell.
 */
#include "examples/book_table.h"

#include <charconv>
#include <stdexcept>

namespace examples {
namespace {

[[noreturn]] void NotA(const char* what, std::string_view cell) {
  throw std::invalid_argument("the cell \"" + std::string(cell) + "\" is not " + what);
}

template <typename T>
T Parse(std::string_view cell, const char* what) {
  T value{};
  const char* end = cell.data() + cell.size();
  // from_chars must consume the whole cell, so blanks, a leading plus sign or trailing text are
  // rejected, as well as an empty cell.
  const auto [at, error] = std::from_chars(cell.data(), end, value);
  if (cell.empty() || error != std::errc() || at != end) NotA(what, cell);
  return value;
}

}  // namespace

std::filesystem::path HostPathOf(const std::filesystem::path& driveRoot, std::string_view path) {
  std::filesystem::path host = driveRoot;
  size_t from = 0;
  // Using <= lets the part after the last slash be taken. Empty parts from doubled, leading or
  // trailing slashes are skipped, and an empty path yields driveRoot itself.
  while (from <= path.size()) {
    size_t to = path.find('/', from);
    if (to == std::string_view::npos) to = path.size();
    if (to > from) host /= std::string(path.substr(from, to - from));
    from = to + 1;
  }
  return host;
}

int64_t WholeNumberCell(std::string_view cell) { return Parse<int64_t>(cell, "a whole number"); }

double NumberCell(std::string_view cell) { return Parse<double>(cell, "a number"); }

TDateCell DateCell(std::string_view cell) {
  if (cell.size() != 8) NotA("a date (YYYYMMDD)", cell);
  const int64_t date = Parse<int64_t>(cell, "a date (YYYYMMDD)");
  // For example, 19991231 splits into year 1999, month 12 and day 31.
  const TDateCell result{static_cast<int>(date / 10000), static_cast<int>(date / 100 % 100),
                         static_cast<int>(date % 100)};
  if (result.month < 1 || result.month > 12 || result.day < 1 || result.day > 31) {
    NotA("a date (YYYYMMDD)", cell);
  }
  return result;
}

bool LogicalCell(std::string_view cell) {
  if (cell == "T") return true;
  if (cell == "F") return false;
  NotA("a logical (T or F)", cell);
}

}  // namespace examples
