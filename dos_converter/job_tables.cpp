/*
 * Builds each system's job tables from fixed definition lists. Each TJobDef list holds one job per
 * block, in job index order. Fill clears a TJobTables and copies the lists into it: ticked jobs
 * get a whole row marked "S", while every job in the list gets its field map and keys whether
 * ticked or not. The runner then reads the tables through Selected, FieldCount and KeyCount. The
 * same lists give the check box captions, so each box lines up with the job index its tick
 * selects.
 */
#include "dos_converter/job_tables.h"

#include <cstddef>

#include "platform/kernel/codepage.h"
#include "platform/kernel/text.h"

namespace gralen {
namespace {

// One field map entry of a job; a null counter leaves the counter cell as it was.
struct TEntryDef {
  const char* target;
  const char* source;
  const char* rule = "";
  // When set (here always "0"), Fill copies it into the entry. ClearForRun never clears counters,
  // so an entry with no counter keeps whatever an earlier run left there.
  const char* counter = nullptr;
};

// One job of a system. Captions and messages are UTF-8 here and Windows-1252 in the tables. The
// field and key counts are the lengths of the lists.
struct TJobDef {
  const char* caption;
  const char* message;
  const char* target;
  const char* source;
  const char* scope;
  const char* index;
  // The list sizes become the field and key count cells, so a list must fit the table's 31 entries
  // and 10 keys.
  std::vector<TEntryDef> entries;
  std::vector<const char*> keys;
};

// The fixed-assets job's cost centre: entry 2 of accounting job 4.
constexpr int kAssetsJob = 4;
// This is an index into job 4's entry list. Moving or inserting an entry before it would make
// FillAccountingJobs overwrite some other entry's rule.
constexpr int kAssetsCostCentreEntry = 2;

// One job per block: caption and message; target, source, scope and index; the field map, one
// entry per line; the keys.
// clang-format off
const std::vector<TJobDef>& AccountingJobs() {
  // The list is allocated once and never freed, so the returned reference stays valid for the
  // whole process.
  static const auto* jobs = new std::vector<TJobDef>{
      {"Cadastro de Empresas", "Convertendo Cadastro de Empresas...",
       "CGEMP", "CGEM", "G", "ZE$PRIMARY",
       {{"EM_NOME", "NOMEE", "", "0"},
        {"EM_ENDERECO", "ENDER"},
        {"EM_COMPLEM", "COMPL"},
        {"EM_BAIRRO", "BAIRR"},
        {"AL_SIGLA", "ESTAD"},
        {"EM_INS_ESTA", "IESTA"},
        {"EM_CGC", "INCGC"},
        {"EM_CEP", "NUCEP"},
        {"EM_DATEX", "DATEX", "DATEX"}},
       {"CODEM"}},
      {"Tabela de Centro de Custos", "Convertendo Centro de Custos...",
       "CGCC", "CGCC", "A", "ZE$PRIMARY",
       {{"CODCUS", "CODCUS", "999"},
        {"NOMCUS", "NOMCUS"}},
       {"999CODCUS"}},
      {"Tabela Plano de Contas", "Convertendo Plano de Contas...",
       "CGPL", "CGPL", "A", "ZE$PRIMARY",
       {{"CODORDA", "CODORD", "CODORDA"},
        {"PL_NOME1", "NOME1"},
        {"PL_NOME2", "NOME2"},
        {"PL_NOME3", "NOME3"},
        {"PL_NOME4", "NOME4"},
        {"PL_NOME5", "NOME5"},
        {"CODORD", "CODORD", "CODORD"},
        {"PL_GRAU", "GR"},
        {"CODSEQ", "CODSEQ"},
        {"GRP", "GRP"},
        {"GRPORD", "GRPORD"},
        {"DEVCR", "DEVCR"},
        {"CORRE", "CORRE"},
        {"DEPRE", "DEPRE"},
        {"PARDEPRE", "NOME5", "PARDEPRE"},
        {"VICCUS", "VICCUS"},
        {"MODOATU", "NOME1", "TIPOCONTA"}},
       {"CODORD", "", "NOME5"}},
      {"Tabela Acumuladores de Centro de Custo", "Convertendo Acumuladores...",
       "CGVL", "CGVL", "A", "ZE$PRIMARY",
       {{"CODSEQ", "CODSEQ"},
        {"CODCUS", "CODCUS", "999"},
        {"SDANT", "SDANT"}},
       {"CODSEQ", "999CODCUS"}},
      {"Cadastro de Imobilizados", "Convertendo Bens...",
       "CGIM", "CGIM", "A", "idxDESCRICAO",
       {{"CODBEM", "CODBEM", "INC6", "0"},
        {"CODSEQ", "CODSEQ"},
        {"CODCUS", "CODCUS", "999"},  // "CCBEM" for a company whose E3 flag is "S"
        {"DESCRICAO", "DESCRICAO"},
        {"REFERENCIA", "REFERENCIA", "INC6", "0"},
        {"SDANT", "SDANT"}},
       {"DESCRICAO"}},
  };
  return *jobs;
}

// Customers and suppliers share their layout; only how their code is made differs.
std::vector<TEntryDef> PersonEntries(TEntryDef code) {
  // The code entry comes first so that it lands at field map index 0, the source field that
  // IsNewKey's single-key guard reads.
  return {code,
          {"CL_NOME", "NOMEF"},
          {"CL_CGC", "NICGC"},
          {"CL_INS_EST", "NIEST"},
          {"AL_SIGLA", "SIGLA"},
          {"RE_CODIGO", "MICRO", "MICRO"},
          {"CL_FANTASIA", "NOMEF"}};
}

const std::vector<TJobDef>& FiscalJobs() {
  static const auto* jobs = new std::vector<TJobDef>{
      {"Cadastro de Empresas", "Convertendo Cadastro de Empresas...",
       "LFEMP", "LFEM", "G", "ZE$PRIMARY",
       {{"RE_CODIGO", "LUCRO", "LUCRO"},
        {"EM_NOME", "NOMEE"},
        {"EM_NOMEEST", "PROCE"},
        {"EM_ENDERECO", "ENDER"},
        {"EM_BAIRRO", "BAIRR"},
        {"IN_CODIGO", "INFAZ"},
        {"AL_SIGLA", "ESTAD"},
        {"EM_INS_ESTA", "IESTA"},
        {"EM_NO", "ESPERA3"},
        {"EM_CGC", "INCGC"},
        {"EM_CEP", "NUCEP"},
        {"EM_DATEX", "DATEX", "DATEX"},
        {"EM_JUCEB", "JUNTA"},
        {"EM_ICMS_OLD", "SDCRI"},
        {"EM_IPI_OLD", "SDCRI2"},
        {"EM_FILIAL", "PROCE", "PROCE"}},
       {"CODEM"}},
      {"Tabela de Parâmetros de Empresa", "Convertendo Parâmetros de Empresas...",
       "LFPEM", "PAREMPLF", "G", "ZE$PRIMARY",
       {{"EM_CGA_INSC", "CGAINSC"},
        {"EM_CGA_ORD", "CGAORDE"},
        {"EM_CGA_DIG", "CGADIGI"},
        {"EM_ATIV_MUNIC", "CODATIV"},
        {"EM_ATIV_ESTAD", "CODAEST"},
        {"EM_TAB_20", "TAB_20"},
        {"EM_COD_21", "COD_21"},
        {"EM_ITEM_22", "ITEM_22"},
        {"EM_ALIQ_23", "ALIQ_23"},
        {"EM_EMP_24", "EMP_24"},
        {"EM_SIMPLES", "ESP_3", "BOOLEAN"}},
       {""}},  // the parameters record is found by the company, not by these keys
      {"Cadastro de Clientes", "Convertendo Cadastro e Clientes...",
       "LFCLI", "LFCL", "E", "ZE$PRIMARY",
       PersonEntries({"CL_CODIGO", "CODFO", "INC5", "0"}),
       {"CODFO"}},
      {"Cadastro de Fornecedores", "Convertendo Cadastro e Fornecedores...",
       "LFFOR", "LFFO", "E", "ZE$PRIMARY",
       PersonEntries({"CL_CODIGO", "CODFO", "99999"}),
       {"CODFO"}},
  };
  return *jobs;
}

// clang-format on

template <size_t N>
void Fill(TJobTables& tables, const std::vector<TJobDef>& jobs, const std::array<bool, N>& ticked) {
  // Clearing first drops the previous run's marks, messages and counts. A job that is unticked
  // now, or that this system lacks, then reads as unselected with 0 fields and 0 keys.
  tables.ClearForRun();
  for (size_t job = 0; job < jobs.size(); ++job) {
    const TJobDef& def = jobs[job];
    if (ticked[job]) {
      // The whole row is replaced, so target, source, scope and index all come from this
      // definition. The counts are list sizes in decimal text: "17" and "3" for accounting job 2.
      tables.jobTable[job] = TJobRow{"S",
                                     win::Utf8ToAnsi(def.message),
                                     std::to_string(def.entries.size()),
                                     std::to_string(def.keys.size()),
                                     def.target,
                                     def.source,
                                     def.scope,
                                     def.index};
    }
    // This is written for every job, ticked or not. An unticked job's leftovers do nothing only
    // because its row has no "S" and a field count of 0.
    for (size_t i = 0; i < def.entries.size(); ++i) {
      TFieldMapEntry& entry = tables.fieldMap[job][i];
      entry.target = def.entries[i].target;
      entry.source = def.entries[i].source;
      entry.rule = def.entries[i].rule;
      if (def.entries[i].counter != nullptr) entry.counter = def.entries[i].counter;
    }
    for (size_t k = 0; k < def.keys.size(); ++k) tables.keyTable[job][k] = def.keys[k];
  }
}

std::vector<std::string> Captions(const std::vector<TJobDef>& jobs) {
  std::vector<std::string> captions;
  // Converted like the messages, so the windows receive Windows-1252 text.
  for (const TJobDef& def : jobs) captions.push_back(win::Utf8ToAnsi(def.caption));
  return captions;
}

}  // namespace

void TJobTables::ClearForRun() {
  for (TJobRow& row : jobTable) {
    // Columns jcSelected to jcKeyCount are the first four: mark, message, field count and key
    // count.
    for (int column = jcSelected; column <= jcKeyCount; ++column) row[column].clear();
  }
  for (TJobFieldMap& entries : fieldMap) {
    for (TFieldMapEntry& entry : entries) {
      entry.target.clear();
      entry.source.clear();
      entry.rule.clear();
    }
  }
  for (TJobKeys& keys : keyTable) keys.fill(std::string());
}

// at() throws std::out_of_range for a job outside 0 to 10. Only the exact text "S" selects a job.
bool TJobTables::Selected(int job) const { return jobTable.at(job)[jcSelected] == "S"; }

int TJobTables::FieldCount(int job) const {
  // An empty or non-numeric cell gives 0, so a cleared row uses no entries.
  return rtl::StrToIntDef(jobTable.at(job)[jcFieldCount], 0);
}

int TJobTables::KeyCount(int job) const {
  return rtl::StrToIntDef(jobTable.at(job)[jcKeyCount], 0);
}

void FillAccountingJobs(TJobTables& tables, const TAccountingTicks& ticked,
                        std::string_view e3Flag) {
  Fill(tables, AccountingJobs(), ticked);
  // This runs after Fill has just reset the rule to "999", so it holds for this run only. Flags
  // such as "s", "S " or "" keep "999".
  if (e3Flag == "S") tables.fieldMap[kAssetsJob][kAssetsCostCentreEntry].rule = "CCBEM";
}

void FillFiscalJobs(TJobTables& tables, const TFiscalTicks& ticked) {
  Fill(tables, FiscalJobs(), ticked);
}

std::vector<std::string> AccountingJobCaptions() { return Captions(AccountingJobs()); }
std::vector<std::string> FiscalJobCaptions() { return Captions(FiscalJobs()); }

}  // namespace gralen
