// The MS-DOS books of the sample: the accounting product (CONTABIL) and the fiscal product
// (LFISCAL) of a small bookkeeping office with two client companies, as the MS-DOS editions
// left them on drive C:, in dBASE tables whose text is in code page 850.
//
//   CONTABIL/MENSAL/CGEM.DBF       company registry (with a memo file; company 003 deleted)
//   CONTABIL/MENSAL/EMP001/        cost centres CGCC001, chart of accounts CGPL001 (five
//                                  levels), balances CGVL001, fixed assets CGIM001 (one deleted)
//   CONTABIL/MENSAL/EMP002/        the same for the second company
//   CONTABIL/MENSAL/EMP003/        left behind by the deleted company: empty
//   LFISCAL/MENSAL/LFEM.DBF        company registry of the fiscal product
//   LFISCAL/MENSAL/PAREMPLF.DBF    company parameters
//   LFISCAL/MENSAL/EMP00n/         customers LFCL00n and suppliers LFFO00n
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "examples/book_table.h"

namespace examples {

const std::vector<TBookTable>& DosBooks();
// Directories the MS-DOS tree has besides those of its tables.
const std::vector<std::string_view>& DosEmptyDirectories();

// Writes one dBASE table (and its memo file) below the drive root, replacing what is there; raises
// std::runtime_error when it cannot be written and std::invalid_argument for a cell that does not
// fit its column.
void WriteDosTable(const std::filesystem::path& driveRoot, const TBookTable& table);
// Every MS-DOS table and directory. The books are in code page 850, so the settings' OEM code
// page must be 850 (the default): std::runtime_error when it is not.
void WriteDosBooks(const std::filesystem::path& driveRoot);

}  // namespace examples
