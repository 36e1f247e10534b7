// The chart of accounts' own road. The Windows edition numbers its accounts with a code built from
// each account's level, in the order of the MS-DOS account codes, so the chart cannot be copied
// record by record. The pass copies the MS-DOS chart into the temporary table TabAux, whose primary
// index (ORDEM = CODORD + NOME5) gives that order, then walks TabAux in it, numbers every account
// with the five level counters (account_codes.h) and appends the accounts the target does not
// hold yet. TabAux lives only for the pass: its file, tabaux.ZED in the target's alias folder,
// goes whichever way the pass ends.
#pragma once

#include <memory>
#include <string>

#include "dos_converter/table_conversion.h"
#include "zeclient/base/data_dictionary.h"

namespace gralen {

// TabAux's dictionary: block size 4096; ORDEM (text 65), NOME1 (text 10), NOME2 to NOME5 (text
// 33), CODORD (text 10), GR (1), CODSEQ (6), GRP (2), GRPORD (4), DEVCR (1), CORRE (1), DEPRE
// (money), VICCUS (text 1); the unique index "ZE$PRIMARY" on ORDEM.
std::unique_ptr<ze::TzeDataDictionary> TabAuxDictionary();

// Creates the table in the alias's folder through a database of its own ("MainDataBase") in the
// session. The server's answer is not looked at: a table that could not be made shows when it is
// opened.
void CreateTabAux(ze::TzeSession& session, const std::string& aliasName,
                  const std::string& tableName);

// The pass for the job, on the run's target (pointed at the job's table). The MS-DOS chart is a
// dataset of its own, only read.
void RecodeChartOfAccounts(TConversionRun& run, int job);

}  // namespace gralen
