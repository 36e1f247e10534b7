/*
 * Describes the sample's Windows edition as plain data: Paradox table definitions (path, columns,
 * rows), the products with their template stems, and each template's layout. Definitions builds
 * the table list, which WindowsTables caches for the writer to walk. TemplateTable checks the one
 * journal layout kept here before the shared target-table catalogue. Each accessor returns a
 * reference to an object built on first use and never freed, so callers may keep it for the life
 * of the process.
 */
#include "examples/windows_tables.h"

#include <stdexcept>
#include <string>

#include "platform/kernel/text.h"

namespace examples {
namespace {

// The tables of a year that is still to be filled, as the Windows edition makes them: the key
// columns only, no rows. The template gives the ZovadEzare table its full layout.
std::vector<TBookTable> EmptyAccountingYear(std::string_view company, std::string_view year) {
  // Puts the company code after the table stem: company "001", year "1999", table "CGCC" gives
  // .../GERAIS/EMP001/ANO1999/CGCC001.DB.
  const auto at = [&](const char* table) {
    return "BREVANT/CONTABIL/GERAIS/EMP" + std::string(company) + "/ANO" + std::string(year) +
           "/" + table + std::string(company) + ".DB";
  };
  // Every entry has columns but an empty row list, so its written file holds a header and no
  // records.
  return {
      {at("CGCC"), {{"CODCUS", 'A', 6}, {"NOMCUS", 'A', 40}}, {}},
      {at("CGPL"), {{"CODORDA", 'A', 20}, {"CODRED", 'A', 10}, {"PL_NOME5", 'A', 40}}, {}},
      {at("CGVL"), {{"CODSEQ", 'A', 10}, {"CODCUS", 'A', 6}, {"SDANT", 'N'}}, {}},
      {at("CGIM"), {{"CODBEM", 'A', 10}, {"DESCRICAO", 'A', 60}}, {}},
  };
}

// Yields 17 tables: the five literal ones, then four empty year-1999 tables for each of the two
// companies, then four empty customer or supplier tables.
std::vector<TBookTable> Definitions() {
  std::vector<TBookTable> tables = {
      // ==== Accounting (BREVANT/CONTABIL) ====
      {"BREVANT/CONTABIL/GERAIS/CGEMP.DB",
       {{"EM_CODIGO", 'A', 3}, {"EM_NOME", 'A', 60}, {"EM_CGC", 'A', 20}, {"AL_SIGLA", 'A', 2}},
       {
           {{"001", "Padaria Pão Quente Ltda", "12.345.678/0001-95", "SP"}},
           {{"002", "Açougue Irmãos Gonçalves Ltda", "23.456.789/0001-10", "SP"}},
       }},
      {"BREVANT/CONTABIL/GERAIS/EMP001/ANO2000/CGCC001.DB",
       {{"CODCUS", 'A', 6}, {"NOMCUS", 'A', 40}},
       {
           {{"000", "PADRÃO"}},
           {{"001", "Administração"}},
           {{"002", "Produção"}},
           {{"003", "Vendas e Expedição"}},
           {{"004", "Loja Vila Madalena"}},
       }},
      // Journal entries of January 2000; the longer texts go to the memo file.
      {"BREVANT/CONTABIL/GERAIS/EMP001/ANO2000/CGLA001.DB",
       {{"NUMERO", 'I'}, {"DATA", 'D'}, {"CONTA_DEB", 'A', 5}, {"CONTA_CRE", 'A', 5},
        {"VALOR", 'N'}, {"HISTORICO", 'M', 20}},
       {
           {{"1", "20000103", "00005", "00022", "1530.50", "Vendas à vista do dia."}},
           {{"2", "20000104", "00016", "00006", "12480.90",
             "Pagamento da duplicata 4512 ao Moinho São Jorge S.A.: farinha de trigo especial, "
             "60 sacos de 50 kg, com desconto de pontualidade de 2%."}},
           {{"3", "20000105", "00010", "00006", "9800.00",
             "Compra da masseira espiral 25 kg (NF 10233), paga com cheque nº 000187."}},
       }},

      // ==== Fiscal books (BREVANT/LFISCAL) ====
      {"BREVANT/LFISCAL/GERAIS/LFEMP.DB",
       {{"EM_CODIGO", 'A', 3}, {"EM_NOME", 'A', 60}, {"EM_CGC", 'A', 20}},
       {
           {{"001", "Padaria Pão Quente Ltda", "12.345.678/0001-95"}},
           {{"002", "Açougue Irmãos Gonçalves Ltda", "23.456.789/0001-10"}},
       }},
      {"BREVANT/LFISCAL/GERAIS/LFPEM.DB",
       {{"EM_COD", 'A', 3}, {"EM_ATIV_MUNIC", 'A', 10}},
       {
           {{"001", "1091-1"}},
           {{"002", "1011-2"}},
       }},
  };
  for (const char* company : {"001", "002"}) {
    // Appended after the literal tables in loop order: company 001's four, then company 002's.
    for (TBookTable& table : EmptyAccountingYear(company, "1999")) tables.push_back(table);
  }
  static const char* const kPeople[] = {
      "BREVANT/LFISCAL/GERAIS/EMP001/LFCLI001.DB", "BREVANT/LFISCAL/GERAIS/EMP001/LFFOR001.DB",
      "BREVANT/LFISCAL/GERAIS/EMP002/LFCLI002.DB", "BREVANT/LFISCAL/GERAIS/EMP002/LFFOR002.DB"};
  for (const char* path : kPeople) {
    tables.push_back({path, {{"CL_CODIGO", 'A', 10}, {"CL_NOME", 'A', 60}}, {}});
  }
  return tables;
}

// The journal table only the Windows edition has.
const target_tables::TTargetTable& JournalTable() {
  // Matches the columns of the CGLA001 book table, with a primary index on NUMERO.
  static const auto* table = new target_tables::TTargetTable{
      "CGLA",
      {
          {"NUMERO", target_tables::kInteger, 0},
          {"DATA", 15, 0},  // date
          {"CONTA_DEB", target_tables::kText, 5},
          {"CONTA_CRE", target_tables::kText, 5},
          {"VALOR", target_tables::kCurrency, 15, 2},
          {"HISTORICO", 19, 0},  // memo
      },
      {
          {"ZE$PRIMARY", {"NUMERO"}},
      }};
  return *table;
}

}  // namespace

const std::vector<TBookTable>& WindowsTables() {
  // Definitions runs only on the first call, because this is a function-local static; later calls
  // get the same vector.
  static const auto* tables = new std::vector<TBookTable>(Definitions());
  return *tables;
}

const std::vector<TWindowsProduct>& WindowsProducts() {
  // The CGLA stem is the one TemplateTable serves from JournalTable instead of the catalogue.
  static const auto* products = new std::vector<TWindowsProduct>{
      {"ZWN", "BREVANT/CONTABIL", {"CGEMP", "CGCC", "CGPL", "CGVL", "CGIM", "CGLA"}},
      {"ZRB", "BREVANT/LFISCAL", {"LFEMP", "LFPEM", "LFCLI", "LFFOR"}},
  };
  return *products;
}

const target_tables::TTargetTable& TemplateTable(std::string_view name) {
  // Tested before the catalogue, so a catalogue table with the same name is never returned.
  if (rtl::SameText(name, JournalTable().name)) return JournalTable();
  const target_tables::TTargetTable* table = target_tables::FindTargetTable(name);
  // An unknown name raises instead of returning null: "XYZ" gives "no template XYZ".
  if (table == nullptr) throw std::invalid_argument("no template " + std::string(name));
  return *table;
}

}  // namespace examples
