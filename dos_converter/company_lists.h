// The three lists the user picks from before a conversion: the MS-DOS companies (from the product's
// company registry, a dBASE table), the Windows companies (from the product's company table on the
// ZovadEzare server) and the destination years (from the destination company's folders). A
// company is offered only when its data folder exists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/strings.h"

namespace ze {
class TzeCommsEngine;
class TzeSession;
}  // namespace ze

namespace gralen {

// Kept beside the MS-DOS items, position for position: each company's CODEM as stored, its name,
// and (accounting registry only) its E3 flag. The run takes the chosen company's code and flag
// from here.
struct TDosCompanyLists {
  std::vector<std::string> codes;
  std::vector<std::string> names;
  std::vector<std::string> flags;

  void Clear();
  // The entry at a position; empty when there is none there.
  std::string CodeAt(int index) const;
  std::string FlagAt(int index) const;
};

// A registry code becomes a folder name ("EMP" + code): one holding "\" or "/", "..", ":" or a
// control character could name another folder, so it is never looked up.
bool IsUsableCompanyCode(std::string_view code);
// The code as the warning shows it: control characters as "?".
std::string ShownCompanyCode(std::string_view code);

// Fills items with "<CODEM> - <name>" in CODEM order, and the kept lists beside them, for the
// companies whose folder <basePath>\MENSAL\EMP<CODEM> exists. basePath is the drive and the
// product folder ("C:\CONTABIL"). The registry is only read; the order is built in a private
// temporary folder. A registry that cannot be read shows the MS-DOS failure warning; an unusable
// code is left out with a warning naming it. Returns the number of items.
int ListDosCompanies(std::string_view code, std::string_view basePath, forms::TStrings& items,
                     TDosCompanyLists& kept);

// Fills items with "<EM_CODIGO> - <EM_NOME>" from the product's company table on the server, for
// the companies whose folder <GERAIS path>EMP<EM_CODIGO> exists, and returns the GERAIS path (the
// path of the alias <code>_GERAIS with its backslash; empty when there is no such alias). Opens
// the engine (one more open of its count). Server errors reach the caller.
std::string ListWindowsCompanies(std::string_view code, ze::TzeCommsEngine& engine,
                                 ze::TzeSession& session, forms::TStrings& items);

// The years 1990 to 2010 whose folder <GERAIS path>EMP<destination>\ANO<yyyy> exists, ascending,
// four digits each.
std::vector<std::string> ListYears(std::string_view geraisPath, std::string_view destination);

}  // namespace gralen
