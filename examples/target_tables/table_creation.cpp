/*
 * Makes a target table's file name from its name and company code, and creates that table on an
 * open database from the data dictionary built out of its definition.
 */
#include "examples/target_tables/table_creation.h"

#include <string>

#include "zeclient/engine/client_database.h"

namespace target_tables {

std::string TargetFileName(std::string_view table, std::string_view company) {
  // Plain concatenation: "CGCC" with "001" gives "CGCC001"; an empty company leaves "CGCC".
  return std::string(table) + std::string(company);
}

ze::TzeResult CreateTargetTable(ze::TttBapiListItem* database, const TTargetTable& table,
                                std::string_view company, bool overwrite) {
  // The dictionary is checked when it is built.
  auto dictionary = BuildTargetDictionary(table);
  return ze::ClientDatabaseCreateTable(database, overwrite, TargetFileName(table.name, company),
                                       *dictionary);
}

}  // namespace target_tables
