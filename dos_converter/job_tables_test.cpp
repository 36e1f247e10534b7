/*
 * Checks the filled job tables cell by cell against each system's definitions. It also checks how
 * the E3 flag and the ticks change them, and what one run leaves behind for the next. Field maps
 * and keys are read only up to each job's own counts, as the runner reads them.
 */
#include "dos_converter/job_tables.h"

#include <gtest/gtest.h>

namespace gralen {
namespace {

// A job's field map as "TARGET<-SOURCE:RULE" items, the counter after "#" where set.
std::string MapOf(const TJobTables& tables, int job) {
  // Only the first FieldCount entries are listed, so an unticked job (count 0) gives "".
  std::string text;
  for (int i = 0; i < tables.FieldCount(job); ++i) {
    const TFieldMapEntry& e = tables.fieldMap[job][i];
    if (!text.empty()) text += " ";
    text += e.target + "<-" + e.source;
    if (!e.rule.empty()) text += ":" + e.rule;
    if (!e.counter.empty()) text += "#" + e.counter;
  }
  return text;
}

std::vector<std::string> KeysOf(const TJobTables& tables, int job) {
  const TJobKeys& keys = tables.keyTable[job];
  // Reads only the first KeyCount keys. Key definitions can be empty, so keys.begin() + count
  // marks the end rather than the first empty cell.
  return std::vector<std::string>(keys.begin(), keys.begin() + tables.KeyCount(job));
}

TEST(JobTablesTest, AccountingJobs) {
  TJobTables tables;
  // "N" keeps the assets cost-centre rule at "999", which the job 4 map below expects.
  FillAccountingJobs(tables, {true, true, true, true, true}, "N");
  const TJobRow rows[] = {
      {"S", "Convertendo Cadastro de Empresas...", "9", "1", "CGEMP", "CGEM", "G", "ZE$PRIMARY"},
      {"S", "Convertendo Centro de Custos...", "2", "1", "CGCC", "CGCC", "A", "ZE$PRIMARY"},
      {"S", "Convertendo Plano de Contas...", "17", "3", "CGPL", "CGPL", "A", "ZE$PRIMARY"},
      {"S", "Convertendo Acumuladores...", "3", "2", "CGVL", "CGVL", "A", "ZE$PRIMARY"},
      {"S", "Convertendo Bens...", "6", "1", "CGIM", "CGIM", "A", "idxDESCRICAO"},
  };
  for (int job = 0; job < kAccountingJobCount; ++job) EXPECT_EQ(tables.jobTable[job], rows[job]);

  EXPECT_EQ(MapOf(tables, 0),
            "EM_NOME<-NOMEE#0 EM_ENDERECO<-ENDER EM_COMPLEM<-COMPL EM_BAIRRO<-BAIRR "
            "AL_SIGLA<-ESTAD EM_INS_ESTA<-IESTA EM_CGC<-INCGC EM_CEP<-NUCEP "
            "EM_DATEX<-DATEX:DATEX");
  EXPECT_EQ(MapOf(tables, 1), "CODCUS<-CODCUS:999 NOMCUS<-NOMCUS");
  EXPECT_EQ(MapOf(tables, 2),
            "CODORDA<-CODORD:CODORDA PL_NOME1<-NOME1 PL_NOME2<-NOME2 PL_NOME3<-NOME3 "
            "PL_NOME4<-NOME4 PL_NOME5<-NOME5 CODORD<-CODORD:CODORD PL_GRAU<-GR CODSEQ<-CODSEQ "
            "GRP<-GRP GRPORD<-GRPORD DEVCR<-DEVCR CORRE<-CORRE DEPRE<-DEPRE "
            "PARDEPRE<-NOME5:PARDEPRE VICCUS<-VICCUS MODOATU<-NOME1:TIPOCONTA");
  EXPECT_EQ(MapOf(tables, 3), "CODSEQ<-CODSEQ CODCUS<-CODCUS:999 SDANT<-SDANT");
  EXPECT_EQ(MapOf(tables, 4),
            "CODBEM<-CODBEM:INC6#0 CODSEQ<-CODSEQ CODCUS<-CODCUS:999 DESCRICAO<-DESCRICAO "
            "REFERENCIA<-REFERENCIA:INC6#0 SDANT<-SDANT");

  EXPECT_EQ(KeysOf(tables, 0), (std::vector<std::string>{"CODEM"}));
  EXPECT_EQ(KeysOf(tables, 1), (std::vector<std::string>{"999CODCUS"}));
  EXPECT_EQ(KeysOf(tables, 2), (std::vector<std::string>{"CODORD", "", "NOME5"}));
  EXPECT_EQ(KeysOf(tables, 3), (std::vector<std::string>{"CODSEQ", "999CODCUS"}));
  EXPECT_EQ(KeysOf(tables, 4), (std::vector<std::string>{"DESCRICAO"}));

  // Rows 5 to 10 have no definitions, so they stay value-initialised: all cells empty, hence
  // unselected with 0 counts.
  for (int job = kAccountingJobCount; job < kJobCount; ++job) {
    EXPECT_EQ(tables.jobTable[job], TJobRow{});
    EXPECT_EQ(tables.fieldMap[job][0], TFieldMapEntry{});
  }
}

TEST(JobTablesTest, FiscalJobsWithTheirAccentsInWindows1252) {
  TJobTables tables;
  FillFiscalJobs(tables, {true, true, true, true});
  // The UTF-8 accent in the definitions must arrive as a single Windows-1252 byte in the message.
  const TJobRow rows[] = {
      {"S", "Convertendo Cadastro de Empresas...", "16", "1", "LFEMP", "LFEM", "G", "ZE$PRIMARY"},
      {"S", "Convertendo Par\xE2metros de Empresas...", "11", "1", "LFPEM", "PAREMPLF", "G",
       "ZE$PRIMARY"},
      {"S", "Convertendo Cadastro e Clientes...", "7", "1", "LFCLI", "LFCL", "E", "ZE$PRIMARY"},
      {"S", "Convertendo Cadastro e Fornecedores...", "7", "1", "LFFOR", "LFFO", "E", "ZE$PRIMARY"},
  };
  for (int job = 0; job < kFiscalJobCount; ++job) EXPECT_EQ(tables.jobTable[job], rows[job]);

  EXPECT_EQ(MapOf(tables, 0),
            "RE_CODIGO<-LUCRO:LUCRO EM_NOME<-NOMEE EM_NOMEEST<-PROCE EM_ENDERECO<-ENDER "
            "EM_BAIRRO<-BAIRR IN_CODIGO<-INFAZ AL_SIGLA<-ESTAD EM_INS_ESTA<-IESTA "
            "EM_NO<-ESPERA3 EM_CGC<-INCGC EM_CEP<-NUCEP EM_DATEX<-DATEX:DATEX EM_JUCEB<-JUNTA "
            "EM_ICMS_OLD<-SDCRI EM_IPI_OLD<-SDCRI2 EM_FILIAL<-PROCE:PROCE");
  EXPECT_EQ(MapOf(tables, 1),
            "EM_CGA_INSC<-CGAINSC EM_CGA_ORD<-CGAORDE EM_CGA_DIG<-CGADIGI "
            "EM_ATIV_MUNIC<-CODATIV EM_ATIV_ESTAD<-CODAEST EM_TAB_20<-TAB_20 EM_COD_21<-COD_21 "
            "EM_ITEM_22<-ITEM_22 EM_ALIQ_23<-ALIQ_23 EM_EMP_24<-EMP_24 EM_SIMPLES<-ESP_3:BOOLEAN");
  const std::string people =
      " CL_NOME<-NOMEF CL_CGC<-NICGC CL_INS_EST<-NIEST AL_SIGLA<-SIGLA RE_CODIGO<-MICRO:MICRO "
      "CL_FANTASIA<-NOMEF";
  EXPECT_EQ(MapOf(tables, 2), "CL_CODIGO<-CODFO:INC5#0" + people);
  EXPECT_EQ(MapOf(tables, 3), "CL_CODIGO<-CODFO:99999" + people);

  EXPECT_EQ(KeysOf(tables, 0), (std::vector<std::string>{"CODEM"}));
  // Job 1 has one key whose definition is empty, so KeyCount is 1 and the only key value will be
  // an empty text.
  EXPECT_EQ(KeysOf(tables, 1), (std::vector<std::string>{""}));
  EXPECT_EQ(KeysOf(tables, 2), (std::vector<std::string>{"CODFO"}));
  EXPECT_EQ(KeysOf(tables, 3), (std::vector<std::string>{"CODFO"}));
}

TEST(JobTablesTest, CheckBoxCaptions) {
  EXPECT_EQ(AccountingJobCaptions(),
            (std::vector<std::string>{
                "Cadastro de Empresas", "Tabela de Centro de Custos", "Tabela Plano de Contas",
                "Tabela Acumuladores de Centro de Custo", "Cadastro de Imobilizados"}));
  EXPECT_EQ(FiscalJobCaptions(),
            (std::vector<std::string>{"Cadastro de Empresas", "Tabela de Par\xE2metros de Empresa",
                                      "Cadastro de Clientes", "Cadastro de Fornecedores"}));
}

// Only the exact text "S" switches the rule. Case, surrounding spaces and emptiness all keep
// "999".
TEST(JobTablesTest, TheCostCentreRuleOfTheAssetsFollowsE3ExactlyS) {
  struct Case {
    const char* e3;
    const char* rule;
  } cases[] = {{"S", "CCBEM"}, {"s", "999"},  {"", "999"},
               {" ", "999"},   {"S ", "999"}, {"N", "999"}};
  TJobTables tables;
  for (const Case& c : cases) {
    // One table is reused for all cases, which also shows that each run restores "999" after an
    // "S".
    FillAccountingJobs(tables, {true, true, true, true, true}, c.e3);
    EXPECT_EQ(tables.fieldMap[4][2].rule, c.rule) << "E3 \"" << c.e3 << "\"";
  }
}

TEST(JobTablesTest, TicksSelectJobsAndEveryRunRebuildsTheTables) {
  TJobTables tables;
  FillAccountingJobs(tables, {true, true, true, true, true}, "N");
  // Run over the previous full run's tables: only jobs 1 and 4 are ticked now.
  FillAccountingJobs(tables, {false, true, false, false, true}, "N");
  for (int job = 0; job < kJobCount; ++job) {
    EXPECT_EQ(tables.Selected(job), job == 1 || job == 4) << job;
  }
  // An unticked job keeps its field map and keys; its row loses mark, message and counts.
  EXPECT_EQ(tables.jobTable[2][jcSelected], "");
  EXPECT_EQ(tables.jobTable[2][jcMessage], "");
  EXPECT_EQ(tables.FieldCount(2), 0);
  // Entry 16 of job 2 and key 2 survive because Fill rewrites every job's map whether ticked or
  // not.
  EXPECT_EQ(tables.fieldMap[2][16].rule, "TIPOCONTA");
  EXPECT_EQ(tables.keyTable[2][2], "NOME5");

  // Nothing ticked: no job is selected.
  FillAccountingJobs(tables, {false, false, false, false, false}, "N");
  for (int job = 0; job < kJobCount; ++job) EXPECT_FALSE(tables.Selected(job));

  // A fiscal run after an accounting one: the accounting-only row 4 is no longer selected and its
  // field map is gone, whatever else it left behind.
  FillAccountingJobs(tables, {true, true, true, true, true}, "S");
  // The fiscal list has 4 jobs, so row 4 keeps no "S". Its map text and keys, including the
  // "CCBEM" rule set just before, are cleared by ClearForRun.
  FillFiscalJobs(tables, {true, true, true, true});
  EXPECT_FALSE(tables.Selected(4));
  EXPECT_EQ(tables.fieldMap[4][0].target, "");
  EXPECT_EQ(tables.fieldMap[4][0].rule, "");
  EXPECT_EQ(tables.keyTable[4][0], "");
  // Row 2 was wholly replaced by the fiscal definition.
  EXPECT_EQ(tables.jobTable[2][jcTarget], "LFCLI");
}

}  // namespace
}  // namespace gralen
