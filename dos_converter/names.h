// Every name Gralen derives: the products and their MS-DOS files, the ZovadEzare aliases that
// Vasko and Pradel register, the directories those aliases stand for, and the table files in them.
// Gralen only asks the server whether an alias exists and where it points; from there it works by
// these names, so they are built here and nowhere else.
//
// Windows side, for product code <code>, company <ccc> (three digits) and year <yyyy>:
//   <code>_GERAIS                     <root>\GERAIS
//       the general tables <table>.ZED
//   <code>_GERAIS_EMP<ccc>            <root>\GERAIS\EMP<ccc>
//       the company tables <table><ccc>.ZED
//   <code>_GERAIS_EMP<ccc>_ANO<yyyy>  <root>\GERAIS\EMP<ccc>\ANO<yyyy>
//       the yearly tables <table><ccc>.ZED
// MS-DOS side, for drive root <drive> ("C:\") and product directory <dir>:
//   <drive><dir>\MENSAL\             the company registry and the general tables <source>.DBF
//   <drive><dir>\MENSAL\EMP<codem>\  one company's tables <source><codem>.DBF, <codem> as stored
//
// Paths use "\" and are resolved through the drive map; a path that is empty stays empty and so
// means the current directory.
#pragma once

#include <string>
#include <string_view>

namespace gralen {

// ---- products ----
inline constexpr std::string_view kFiscalCode = "ZRB";
inline constexpr std::string_view kStockCode = "ZPDQ";
inline constexpr std::string_view kAccountingCode = "ZWN";

struct TProduct {
  std::string_view code;
  std::string_view dosDirectory;  // MS-DOS product directory
  std::string_view dosRegistry;   // MS-DOS company registry file; empty: no company list
  std::string_view companyTable;  // Windows company table, without ".ZED"; empty: none
};

// The product of a system code (compared exactly); nullptr for a code that names none.
const TProduct* FindProduct(std::string_view code);

// ---- Windows side: aliases ----
std::string GeraisAlias(std::string_view code);
std::string CompanyAlias(std::string_view code, std::string_view company);
std::string YearAlias(std::string_view code, std::string_view company, std::string_view year);

// The alias path of <code>_GERAIS as Gralen keeps it: with a trailing backslash unless empty.
std::string GeraisPath(std::string_view aliasPath);
// <GERAIS path>EMP<ccc>: where a Windows company counts as present.
std::string WindowsCompanyDirectory(std::string_view geraisPath, std::string_view company);
// <GERAIS path>EMP<ccc>\ANO<yyyy>: a destination year directory.
std::string YearDirectory(std::string_view geraisPath, std::string_view company,
                          std::string_view year);

// The years offered for a destination company, and a year as its directory and list show it.
inline constexpr int kFirstYear = 1990;
inline constexpr int kLastYear = 2010;
std::string YearText(int year);  // four digits

// Company list items: "<code> - <name>". The destination code is the item's first three
// characters.
std::string CompanyItem(std::string_view code, std::string_view name);
std::string DestinationCode(std::string_view item);

// ---- Windows side: a job's target ----
// Scope "G" general, "E" company, any other company and year.
std::string TargetDatabaseName(std::string_view code, std::string_view scope,
                               std::string_view company, std::string_view year);
// The table name handed to the table component: <target>.ZED or <target><ccc>.ZED.
std::string TargetTableName(std::string_view target, std::string_view scope,
                            std::string_view company);
// The file that must exist for the job to run: <alias path>\<target>[<ccc>].ZED. One backslash
// between them whether the server reports the path with one or not.
std::string TargetFileName(std::string_view aliasPath, std::string_view target,
                           std::string_view scope, std::string_view company);

// The temporary table of the chart-of-accounts pass, in the target's alias directory.
inline constexpr std::string_view kTabAuxTableName = "TabAux";      // as created
inline constexpr std::string_view kTabAuxComponentName = "tabaux";  // as opened
std::string TabAuxFileName(std::string_view directory);             // <directory>\tabaux.ZED

// ---- MS-DOS side ----
// <drive><dir>: the base of a product's MS-DOS tree ("C:\" + "CONTABIL"). A drive given without
// its backslash gets one, so the tree is never looked for relative to a drive's current directory.
std::string DosBasePath(std::string_view drive, std::string_view productDirectory);
// <base>\MENSAL, and <base>\MENSAL\EMP<codem> with the registry's code as stored.
std::string DosMensalDirectory(std::string_view basePath);
std::string DosCompanyDirectory(std::string_view basePath, std::string_view codem);
// <base>\MENSAL\<registry>; empty for a code with no registry.
std::string DosRegistryFile(std::string_view basePath, std::string_view code);

// A job's source: the directory of its table and the table's file name.
std::string DosSourceDirectory(std::string_view basePath, std::string_view scope,
                               std::string_view codem);
std::string DosSourceTableName(std::string_view source, std::string_view scope,
                               std::string_view codem);

}  // namespace gralen
