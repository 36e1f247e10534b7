// The Windows edition of the sample, as it stands before its move to ZovadEzare: the same office
// runs the accounting (BREVANT/CONTABIL) and fiscal (BREVANT/LFISCAL) products on Paradox tables
// in Windows-1252, one directory per company (GERAIS/EMPccc) and per year (ANOyyyy).
//
//   BREVANT/CONTABIL/GERAIS/CGEMP.DB            the companies 001 and 002
//   BREVANT/CONTABIL/GERAIS/EMP00n/ANO1999/     the year that will receive the MS-DOS books:
//                                               its tables made, still empty
//   BREVANT/CONTABIL/GERAIS/EMP001/ANO2000/     the first year kept on Windows: cost centres and
//                                               journal entries (with a memo)
//   BREVANT/LFISCAL/GERAIS/LFEMP.DB, LFPEM.DB   companies and their parameters
//   BREVANT/LFISCAL/GERAIS/EMP00n/              customers and suppliers, still empty
//
// Beside them, each product's templates: the empty ZovadEzare table every Paradox table of that
// name becomes (<root>/<name>.zed, made on the server by the demo).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "examples/book_table.h"
#include "examples/target_tables/target_tables.h"

namespace examples {

const std::vector<TBookTable>& WindowsTables();

// A product of the Windows edition: its code (the alias and the database engine's alias), its
// directory below the drive, and the templates its root holds.
struct TWindowsProduct {
  std::string_view code;
  std::string_view root;  // "BREVANT/CONTABIL"
  std::vector<std::string_view> templates;
};
const std::vector<TWindowsProduct>& WindowsProducts();

// The layout of a template: Gralen's target tables, and the tables only the Windows edition has.
// Raises std::invalid_argument for a name that is neither.
const target_tables::TTargetTable& TemplateTable(std::string_view name);

// Writes one Paradox table (and its memo file) below the drive root, replacing what is there;
// raises std::runtime_error when it cannot be written and std::invalid_argument for a cell that
// does not fit its column.
void WriteWindowsTable(const std::filesystem::path& driveRoot, const TBookTable& table);
void WriteWindowsTables(const std::filesystem::path& driveRoot);

}  // namespace examples
