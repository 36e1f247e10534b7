#include "examples/target_tables/target_tables.h"

#include <string>

#include "platform/kernel/exception.h"
#include "platform/kernel/text.h"

namespace target_tables {
namespace {

// Customers and suppliers share one layout.
TTargetTable PersonTable(std::string_view name) {
  return {name,
          {
              {"CL_CODIGO", kText, 10},
              {"CL_NOME", kText, 60},
              {"CL_CGC", kText, 20},
              {"CL_INS_EST", kText, 20},
              {"AL_SIGLA", kText, 2},
              {"RE_CODIGO", kText, 2},  // "01" small business, "03" other
              {"CL_FANTASIA", kText, 60},
          },
          {
              {"ZE$PRIMARY", {"CL_CODIGO"}},
          }};
}

// Text widths leave room for what the conversion makes of the MS-DOS values: codes keep a minus
// sign in front of their zeros and grow past their digits rather than being cut, and a text field
// keeps only as many characters as it has room for.
const std::vector<TTargetTable>& Definitions() {
  static const auto* tables = new std::vector<TTargetTable>{
      // ---- accounting "ZWN" ----
      // CGEMP.ZED in ZWN_GERAIS: the product's company registry.
      {"CGEMP",
       {
           {"EM_CODIGO", kText, 3},  // three digits, as in the directory EMP<ccc>
           {"EM_NOME", kText, 60},
           {"EM_ENDERECO", kText, 60},
           {"EM_COMPLEM", kText, 40},
           {"EM_BAIRRO", kText, 40},
           {"AL_SIGLA", kText, 2},
           {"EM_INS_ESTA", kText, 20},
           {"EM_CGC", kText, 20},
           {"EM_CEP", kText, 10},
           {"EM_DATEX", kText, 8},  // month and four-digit year
       },
       {
           {"ZE$PRIMARY", {"EM_CODIGO"}},
       }},
      // CGCC<ccc>.ZED in ZWN_GERAIS_EMP<ccc>_ANO<yyyy>: cost centres; "000" is the default one.
      {"CGCC",
       {
           {"CODCUS", kText, 6},
           {"NOMCUS", kText, 40},
       },
       {
           {"ZE$PRIMARY", {"CODCUS"}},
       }},
      // CGPL<ccc>.ZED: the chart of accounts, coded by level. An account is known by its code
      // without the fifth level, its short code and its level-5 name; the conversion leaves the
      // short code empty.
      {"CGPL",
       {
           {"CODORDA", kText, 20},  // the code without the fifth level
           {"PL_NOME1", kText, 40},
           {"PL_NOME2", kText, 40},
           {"PL_NOME3", kText, 40},
           {"PL_NOME4", kText, 40},
           {"PL_NOME5", kText, 40},
           {"CODORD", kText, 25},  // the full code
           {"CODRED", kText, 10},  // short code, given in the Windows edition
           {"PL_GRAU", kText, 2},
           {"CODSEQ", kText, 10},
           {"GRP", kText, 2},
           {"GRPORD", kText, 4},
           {"DEVCR", kText, 1},
           {"CORRE", kText, 1},
           {"DEPRE", kCurrency, 12, 4},
           {"PARDEPRE", kInteger, 1},  // 0 none, 1 " C ", 2 " I ", 3 " S "
           {"VICCUS", kText, 1},
           {"MODOATU", kInteger, 1},
       },
       {
           {"ZE$PRIMARY", {"CODORDA", "CODRED", "PL_NOME5"}},
       }},
      // CGVL<ccc>.ZED: balances per account and cost centre.
      {"CGVL",
       {
           {"CODSEQ", kText, 10},
           {"CODCUS", kText, 6},
           {"SDANT", kCurrency, 15, 2},
       },
       {
           {"ZE$PRIMARY", {"CODSEQ", "CODCUS"}},
       }},
      // CGIM<ccc>.ZED: fixed assets, numbered by the conversion; searched by description.
      {"CGIM",
       {
           {"CODBEM", kText, 10},
           {"CODSEQ", kText, 10},
           {"CODCUS", kText, 6},
           {"DESCRICAO", kText, 60},
           {"REFERENCIA", kText, 10},
           {"SDANT", kCurrency, 15, 2},
       },
       {
           {"ZE$PRIMARY", {"CODBEM"}},
           {"idxDESCRICAO", {"DESCRICAO"}, false},
       }},

      // ---- fiscal "ZRB" ----
      // LFEMP.ZED in ZRB_GERAIS: the product's company registry.
      {"LFEMP",
       {
           {"EM_CODIGO", kText, 3},
           {"RE_CODIGO", kText, 10},  // tax regime; an MS-DOS letter it has no code for is kept
           {"EM_NOME", kText, 60},
           {"EM_NOMEEST", kText, 60},
           {"EM_ENDERECO", kText, 60},
           {"EM_BAIRRO", kText, 40},
           {"IN_CODIGO", kText, 10},
           {"AL_SIGLA", kText, 2},
           {"EM_INS_ESTA", kText, 20},
           {"EM_NO", kText, 10},
           {"EM_CGC", kText, 20},
           {"EM_CEP", kText, 10},
           {"EM_DATEX", kText, 8},
           {"EM_JUCEB", kText, 20},
           {"EM_ICMS_OLD", kCurrency, 15, 2},
           {"EM_IPI_OLD", kCurrency, 15, 2},
           {"EM_FILIAL", kBoolean, 0},  // true for the head office
       },
       {
           {"ZE$PRIMARY", {"EM_CODIGO"}},
       }},
      // LFPEM.ZED in ZRB_GERAIS: one parameters record per company.
      {"LFPEM",
       {
           {"EM_COD", kText, 3},
           {"EM_CGA_INSC", kText, 20},
           {"EM_CGA_ORD", kText, 10},
           {"EM_CGA_DIG", kText, 2},
           {"EM_ATIV_MUNIC", kText, 10},
           {"EM_ATIV_ESTAD", kText, 10},
           {"EM_TAB_20", kText, 10},
           {"EM_COD_21", kText, 10},
           {"EM_ITEM_22", kText, 10},
           {"EM_ALIQ_23", kCurrency, 7, 4},
           {"EM_EMP_24", kText, 10},
           {"EM_SIMPLES", kBoolean, 0},
       },
       {
           {"ZE$PRIMARY", {"EM_COD"}},
       }},
      // LFCLI<ccc>.ZED in ZRB_GERAIS_EMP<ccc>: customers, numbered by the conversion.
      PersonTable("LFCLI"),
      // LFFOR<ccc>.ZED: suppliers, by their MS-DOS code in five digits.
      PersonTable("LFFOR"),
  };
  return *tables;
}

}  // namespace

const std::vector<TTargetTable>& TargetTables() { return Definitions(); }

const TTargetTable* FindTargetTable(std::string_view name) {
  for (const TTargetTable& table : Definitions()) {
    if (rtl::SameText(table.name, name)) return &table;
  }
  return nullptr;
}

std::unique_ptr<ze::TzeDataDictionary> BuildTargetDictionary(const TTargetTable& table) {
  auto dictionary =
      std::make_unique<ze::TzeDataDictionary>(ze::TzeDataDictionary::kDefaultBlockSize);
  for (const TTargetField& field : table.fields) {
    dictionary->AddField(field.name, "", field.type, field.units, field.decimals, false);
  }
  for (const TTargetIndex& index : table.indexes) {
    std::vector<int32_t> numbers;
    for (std::string_view field : index.fields)
      numbers.push_back(dictionary->GetFieldFromName(field));
    dictionary->AddIndex(index.name, "", 0, static_cast<int32_t>(numbers.size()), numbers,
                         !index.unique, true, false);
  }
  dictionary->CheckValid();
  return dictionary;
}

std::unique_ptr<ze::TzeDataDictionary> BuildTargetDictionary(std::string_view name) {
  const TTargetTable* table = FindTargetTable(name);
  if (table == nullptr) throw rtl::Exception("No target table " + std::string(name));
  return BuildTargetDictionary(*table);
}

}  // namespace target_tables
