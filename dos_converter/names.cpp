/*
 * Builds the names and paths that tie a system code to its product folder, its MS-DOS registry
 * file, and the server's database aliases and table files. A scope letter chooses the level: "G"
 * for general, "E" for a company, anything else for a company's year. Windows paths hang under the
 * gerais path as EMP<company>\ANO<year>, and MS-DOS paths under the base path as
 * MENSAL\EMP<codem>. Everything is plain text joining; nothing checks that a folder or file
 * exists.
 */
#include "dos_converter/names.h"

#include "dos_converter/text_routines.h"
#include "platform/kernel/format.h"

namespace gralen {
namespace {

// The stock entry has no MS-DOS registry file, so DosRegistryFile gives an empty path for it.
// FindProduct returns pointers into this table.
constexpr TProduct kProducts[] = {
    {kFiscalCode, "LFISCAL", "LFEM.DBF", "LFEMP"},
    {kStockCode, "ZPDQ", "", ""},
    {kAccountingCode, "CONTABIL", "CGEM.DBF", "CGEMP"},
};

bool IsGeneral(std::string_view scope) { return scope == "G"; }
bool IsCompanyOnly(std::string_view scope) { return scope == "E"; }

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string result;
  for (std::string_view part : parts) result += part;
  return result;
}

}  // namespace

// A linear search by exact code; it returns null for an unknown code.
const TProduct* FindProduct(std::string_view code) {
  for (const TProduct& product : kProducts) {
    if (product.code == code) return &product;
  }
  return nullptr;
}

std::string GeraisAlias(std::string_view code) { return Join({code, "_GERAIS"}); }

std::string CompanyAlias(std::string_view code, std::string_view company) {
  return Join({code, "_GERAIS_EMP", company});
}

std::string YearAlias(std::string_view code, std::string_view company, std::string_view year) {
  // Example: "ZWN", "001" and "05" give "ZWN_GERAIS_EMP001_ANO05".
  return Join({code, "_GERAIS_EMP", company, "_ANO", year});
}

std::string GeraisPath(std::string_view aliasPath) { return IncludeBackslash(aliasPath); }

std::string WindowsCompanyDirectory(std::string_view geraisPath, std::string_view company) {
  return Join({GeraisPath(geraisPath), "EMP", company});
}

std::string YearDirectory(std::string_view geraisPath, std::string_view company,
                          std::string_view year) {
  return Join({WindowsCompanyDirectory(geraisPath, company), "\\ANO", year});
}

// Pads the year to four digits: 5 gives "0005".
std::string YearText(int year) { return rtl::Format("%4.4d", {year}); }

std::string CompanyItem(std::string_view code, std::string_view name) {
  return Join({code, " - ", name});
}

// Keeps the first three characters, or fewer when the item is shorter.
std::string DestinationCode(std::string_view item) { return std::string(item.substr(0, 3)); }

// The scope letter picks the alias: "G" gives the general one, "E" the company's, and anything
// else the company's year.
std::string TargetDatabaseName(std::string_view code, std::string_view scope,
                               std::string_view company, std::string_view year) {
  if (IsGeneral(scope)) return GeraisAlias(code);
  if (IsCompanyOnly(scope)) return CompanyAlias(code, company);
  return YearAlias(code, company, year);
}

std::string TargetTableName(std::string_view target, std::string_view scope,
                            std::string_view company) {
  // General tables carry no company: target "T" with company "001" gives "T.ZED" for "G" and
  // "T001.ZED" otherwise.
  return Join({target, IsGeneral(scope) ? std::string_view() : company, ".ZED"});
}

std::string TargetFileName(std::string_view aliasPath, std::string_view target,
                           std::string_view scope, std::string_view company) {
  return IncludeBackslash(aliasPath) + TargetTableName(target, scope, company);
}

std::string TabAuxFileName(std::string_view directory) {
  return Join({IncludeBackslash(directory), kTabAuxComponentName, ".ZED"});
}

std::string DosBasePath(std::string_view drive, std::string_view productDirectory) {
  return IncludeBackslash(drive) + std::string(productDirectory);
}

std::string DosMensalDirectory(std::string_view basePath) { return Join({basePath, "\\MENSAL"}); }

std::string DosCompanyDirectory(std::string_view basePath, std::string_view codem) {
  // Example: base "B" with codem "01" gives "B\MENSAL\EMP01".
  return Join({DosMensalDirectory(basePath), "\\EMP", codem});
}

std::string DosRegistryFile(std::string_view basePath, std::string_view code) {
  const TProduct* product = FindProduct(code);
  // Returns an empty path for an unknown code or for a product without a registry file.
  if (product == nullptr || product->dosRegistry.empty()) return {};
  return Join({DosMensalDirectory(basePath), "\\", product->dosRegistry});
}

std::string DosSourceDirectory(std::string_view basePath, std::string_view scope,
                               std::string_view codem) {
  return IsGeneral(scope) ? DosMensalDirectory(basePath) : DosCompanyDirectory(basePath, codem);
}

std::string DosSourceTableName(std::string_view source, std::string_view scope,
                               std::string_view codem) {
  // Follows the same rule as the target names: "X" with codem "01" gives "X.DBF" for "G" and
  // "X01.DBF" otherwise.
  return Join({source, IsGeneral(scope) ? std::string_view() : codem, ".DBF"});
}

}  // namespace gralen
