// Creating the target tables on a ZovadEzare server through the client library's create-table
// call, as the Windows edition's installation leaves them: <table>.ZED for a product's general
// tables, <table><ccc>.ZED for a company's. The tests, the demo and the create_target_tables tool
// make their tables here.
#pragma once

#include <string_view>

#include "examples/target_tables/target_tables.h"
#include "zeclient/base/result_codes.h"

namespace ze {
class TttBapiListItem;
}

namespace target_tables {

// The file name of a target table: its name, then the company code when there is one.
std::string TargetFileName(std::string_view table, std::string_view company);

// Creates the table on an open database (the handle of a TzeDatabase). overwrite replaces a table
// of that name; without it the server refuses one that exists. Returns the server's answer.
ze::TzeResult CreateTargetTable(ze::TttBapiListItem* database, const TTargetTable& table,
                                std::string_view company, bool overwrite);

}  // namespace target_tables
