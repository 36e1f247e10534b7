// Gralen's conversion runs end to end: the window started against the stand-in server in a process
// of its own over TCP/IP, MS-DOS books written by the test, target tables made through the client's
// create-table call, the start clicked and confirmed, and every value of every target table read
// back from the server afterwards. The MS-DOS books stay byte for byte as they were. A server gone
// between or during runs, over TCP/IP or the same-machine transport, ends the run with one box in
// Gralen's words, and once it is back the next start converts.
#include <gtest/gtest.h>

#include <algorithm>

#include "dos_converter/job_tables.h"
#include "dos_converter/message_routines.h"
#include "platform/kernel/text.h"
#include "tests/gralen_e2e_support.h"
#include "zeclient/components/session.h"

namespace {

namespace fs = std::filesystem;
using gralen_e2e::GralenE2E;
using gralen_e2e::Transport;
using gralen_e2e::TDosTable;
using gralen_e2e::TAccount;
using gralen_e2e::TRow;
using gralen_e2e::Chart;

constexpr char kContabil[] = "C:\\BREVANT\\CONTABIL\\GERAIS";
constexpr char kFiscal[] = "C:\\BREVANT\\LFISCAL\\GERAIS";
constexpr char kYearAlias[] = "ZWN_GERAIS_EMP001_ANO1999";
constexpr char kCompleted[] = "Processo Concuído!        ";
constexpr char kQuestion[] =
    "                    C U I D A D O !\r\r"
    "Após iniciada a conversão, todos os dados da      \r"
    "empresa destino ( Windows ) serão apagados !      \r\r"
    "Você deseja continuar com a conversão?            ";

// What the chart above makes of an account in the target.
TRow Account(const std::string& codorda, const std::string& codord, const TAccount& a,
             int sequence, const char* pardepre = "0") {
  TRow row{{"CODORDA", codorda}, {"PL_NOME1", "N1"}, {"PL_NOME2", "N2"}, {"PL_NOME3", "N3"},
           {"PL_NOME4", "N4"},   {"PL_NOME5", a.name5}, {"CODORD", codord},
           {"PL_GRAU", a.grade}, {"CODSEQ", "S" + std::to_string(sequence)},
           {"GRP", "G" + std::string(a.grade)}, {"GRPORD", "GO"}, {"DEVCR", "D"},
           {"CORRE", "C"},       {"PARDEPRE", pardepre}, {"VICCUS", "V"}, {"MODOATU", "3"}};
  if (*a.depre != '\0') row["DEPRE"] = a.depre;
  return row;
}

// Every file under a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[entry.path().string()] = dbf::testing::ReadBytes(entry.path());
  }
  return files;
}

class GralenRunE2E : public GralenE2E {
 protected:
  // ----- Accounting: MS-DOS company "1" (its code as the registry stores it, E3 "S") into
  // Windows company 001, year 1999.
  void MakeAccountingBooks(const std::vector<TAccount>& chart) {
    const std::vector<dbf::testing::FieldSpec> registryFields = {
        {"CODEM", 'C', 3}, {"NOMEE", 'C', 30}, {"ENDER", 'C', 30}, {"COMPL", 'C', 20},
        {"BAIRR", 'C', 20}, {"ESTAD", 'C', 2}, {"IESTA", 'C', 15}, {"INCGC", 'C', 18},
        {"NUCEP", 'C', 9}, {"DATEX", 'C', 4}, {"E3", 'C', 1}};
    // Company "1" twice: the second row is the one that stays.
    WriteDosTable("C:\\CONTABIL\\MENSAL\\CGEM.DBF",
                  {registryFields,
                   {{"1", "PRIMEIRO NOME", "RUA A", "", "CENTRO", "BA", "111", "222", "40000",
                     "", "S"},
                    {"2", "OUTRA", "RUA B", "", "", "SP", "", "", "", "0101", ""},
                    {"1", "MERCEARIA SÃO JOÃO", "RUA DA CONCEIÇÃO 9", "LOJA 2", "CALÇADA", "BA",
                     "123456", "12.345.678/0001-99", "40100-000", "0397", "S"}}});
    const std::string dos = "C:\\CONTABIL\\MENSAL\\EMP1\\";
    WriteDosTable(dos + "CGCC1.DBF",
                  {{{"CODCUS", 'C', 3}, {"NOMCUS", 'C', 30}},
                   {{"1", "ADMINISTRAÇÃO"}, {"2", "VENDAS"}, {"1", "REPETIDO"}, {"-5", "NEGATIVO"}}});
    WriteDosTable(dos + "CGPL1.DBF", Chart(chart));
    WriteDosTable(dos + "CGVL1.DBF",
                  {{{"CODSEQ", 'C', 6}, {"CODCUS", 'C', 3}, {"SDANT", 'N', 12, 2}},
                   {{"000101", "1", "150.25"},
                    {"000101", "2", "10"},
                    {"000101", "001", "99"},
                    {"000102", "1", ""}}});
    WriteDosTable(dos + "CGIM1.DBF",
                  {{{"CODBEM", 'C', 6}, {"CODSEQ", 'C', 6}, {"CODCUS", 'C', 3},
                    {"DESCRICAO", 'C', 40}, {"REFERENCIA", 'C', 10}, {"SDANT", 'N', 12, 2}},
                   {{"77", "000101", "5", "MESA", "R1", "100"},
                    {"78", "000102", "", "CADEIRA", "R2", "50.5"},
                    {"79", "000101", "3", "MESA", "R3", "1"}}});
    AddAlias("ZWN_GERAIS", kContabil);
    AddAlias(kYearAlias, std::string(kContabil) + "\\EMP001\\ANO1999");
  }
  void MakeAccountingTargets() {
    CreateTargets("ZWN_GERAIS", "", {"CGEMP"});
    Insert("ZWN_GERAIS", "CGEMP",
           {{{"EM_CODIGO", "002"}, {"EM_NOME", "OUTRA"}},
            {{"EM_CODIGO", "001"}, {"EM_NOME", "VELHO NOME"}, {"EM_CGC", "VELHO"}}});
    CreateTargets(kYearAlias, "001", {"CGCC", "CGPL", "CGVL", "CGIM"});
    Insert(kYearAlias, "CGCC001", {{{"CODCUS", "999"}, {"NOMCUS", "VELHO"}}});
    Insert(kYearAlias, "CGVL001", {{{"CODSEQ", "999999"}, {"CODCUS", "999"}}});
  }

  // ----- Fiscal: MS-DOS company 001 into Windows company 001.
  void MakeFiscalBooks() {
    WriteDosTable(
        "C:\\LFISCAL\\MENSAL\\LFEM.DBF",
        {{{"CODEM", 'C', 3}, {"LUCRO", 'C', 1}, {"NOMEE", 'C', 30}, {"PROCE", 'C', 10},
          {"ENDER", 'C', 30}, {"BAIRR", 'C', 20}, {"INFAZ", 'C', 4}, {"ESTAD", 'C', 2},
          {"IESTA", 'C', 15}, {"ESPERA3", 'C', 6}, {"INCGC", 'C', 18}, {"NUCEP", 'C', 9},
          {"DATEX", 'C', 4}, {"JUNTA", 'C', 12}, {"SDCRI", 'N', 12, 2}, {"SDCRI2", 'N', 12, 2}},
         {{"001", "P", "FISCAL DO SERTÃO", "MATRIZ", "AV SETE 1", "CENTRO", "0042", "BA",
           "987654", "12", "98.765.432/0001-10", "40020-000", "1298", "JC-1", "1234.5", "-7"},
          {"002", "M", "OUTRA FISCAL", "FILIAL", "", "", "", "SE", "", "", "", "", "0303",
           "", "", ""}}});
    WriteDosTable("C:\\LFISCAL\\MENSAL\\PAREMPLF.DBF",
                  {{{"CGAINSC", 'C', 10}, {"CGAORDE", 'C', 6}, {"CGADIGI", 'C', 2},
                    {"CODATIV", 'C', 6}, {"CODAEST", 'C', 6}, {"TAB_20", 'C', 4},
                    {"COD_21", 'C', 4}, {"ITEM_22", 'C', 4}, {"ALIQ_23", 'N', 6, 2},
                    {"EMP_24", 'C', 4}, {"ESP_3", 'C', 1}},
                   {{"INSC1", "ORD1", "D1", "ATV1", "EST1", "T20", "C21", "I22", "17.5", "E24",
                     "S"},
                    {"INSC2", "ORD2", "D2", "ATV2", "EST2", "X", "X", "X", "1", "X", "N"}}});
    const std::vector<dbf::testing::FieldSpec> people = {{"CODFO", 'C', 5}, {"NOMEF", 'C', 30},
                                                         {"NICGC", 'C', 18}, {"NIEST", 'C', 15},
                                                         {"SIGLA", 'C', 2}, {"MICRO", 'C', 1}};
    WriteDosTable("C:\\LFISCAL\\MENSAL\\EMP001\\LFCL001.DBF",
                  {people,
                   {{"7", "CLIENTE ÁGUA", "111", "A1", "BA", "S"},
                    {"7", "CLIENTE REPETIDO", "222", "", "SE", "N"},
                    {"", "CLIENTE SEM CÓDIGO", "", "", "", ""}}});
    WriteDosTable("C:\\LFISCAL\\MENSAL\\EMP001\\LFFO001.DBF",
                  {people,
                   {{"7", "FORNECEDOR SETE", "333", "F1", "PE", "S"},
                    {"", "FORNECEDOR SEM CÓDIGO", "", "", "", "S"},
                    {"12", "FORNECEDOR DOZE", "444", "", "AL", ""},
                    {"007", "FORNECEDOR SETE DE NOVO", "555", "", "", ""}}});
    AddAlias("ZRB_GERAIS", kFiscal);
    AddAlias("ZRB_GERAIS_EMP001", std::string(kFiscal) + "\\EMP001");
  }
  void MakeFiscalTargets(const std::vector<std::string>& companyTables = {"LFCLI", "LFFOR"}) {
    CreateTargets("ZRB_GERAIS", "", {"LFEMP", "LFPEM"});
    Insert("ZRB_GERAIS", "LFEMP",
           {{{"EM_CODIGO", "002"}, {"EM_NOME", "OUTRA"}},
            {{"EM_CODIGO", "001"}, {"EM_NOME", "VELHA"}}});
    // Another company's parameters come first in the table.
    Insert("ZRB_GERAIS", "LFPEM",
           {{{"EM_COD", "002"}, {"EM_CGA_INSC", "DA OUTRA"}},
            {{"EM_COD", "001"}, {"EM_CGA_INSC", "VELHA"}}});
    CreateTargets("ZRB_GERAIS_EMP001", "001", companyTables);
    if (std::find(companyTables.begin(), companyTables.end(), "LFCLI") != companyTables.end())
      Insert("ZRB_GERAIS_EMP001", "LFCLI001", {{{"CL_CODIGO", "99999"}, {"CL_NOME", "VELHO"}}});
  }

  // Starts Gralen on a system and a transport (the protocol number of its settings; TCP/IP
  // unless said), its MS-DOS company chosen as the first one of the list.
  void StartOn(const char* system, int protocol = 1) {
    WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() + "\nPROTOCOLO=" +
                   std::to_string(protocol) + "\n[CONFIG]\nSISTEMA=" + system + "\n");
    StartGralen();
  }
  // Clicks the start and answers its question (mrNone: the start asks nothing).
  void Start(forms::TModalResult answer = forms::mrYes) {
    boxes_.Clear();
    if (answer != forms::mrNone) boxes_.ScriptAnswers({answer});
    ASSERT_TRUE(Main().btIniciar->UserClick());
  }
};

TEST_F(GralenRunE2E, AnAccountingRunFillsEveryTarget) {
  const std::vector<TAccount> chart = {
      // In the file out of order; ORDEM (CODORD and NOME5) puts them right.
      {"2100", "2", "CIRCULANTE"},
      {"1000", "1", "ATIVO"},
      {"1200", "2", "REALIZAVEL"},
      {"1100", "2", "CIRCULANTE"},
      {"1210", "3", "CLIENTES"},
      {"2000", "1", "PASSIVO"},
      {"3000", "1", "BENS"},
      {"3100", "2", "IMOBILIZADO"},
      {"3110", "3", "MOVEIS"},
      {"3111", "4", "BENS I S", "5"},
      {"3111", "5", "CAIXA C", "12.5"},
      {"4000", "7", "ESTRANHA"},
      {"4001", "7", "ESTRANHA"},  // the same new code and name as the one before: left out
      {"5000", "1", "SEM DEPRECIACAO C", "0"},
  };
  MakeAccountingBooks(chart);
  StartServer("127.78.2.1");
  MakeAccountingTargets();
  const auto booksBefore = Snapshot(Host("C:\\CONTABIL"));
  StartOn("ZWN");
  ASSERT_EQ(Items(*Main().cbOrigem),
            (std::vector<std::string>{"1 - PRIMEIRO NOME", "1 - MERCEARIA S\xC3O JO\xC3O"}));
  ASSERT_EQ(Main().cbDestino->Text(), "001 - VELHO NOME");
  ASSERT_EQ(Main().cbAno->Text(), "1999");

  Start();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kCompleted}));
  EXPECT_EQ(boxes_.Beeps(),
            (std::vector<uint32_t>{forms::kBeepQuestion, forms::kBeepExclamation}));
  EXPECT_EQ(Main().lbProgresso->Caption(), "");
  EXPECT_EQ(Main().Progresso->Progress(), 0);

  // The company's own record, from the registry's last row of company "1"; the other untouched.
  EXPECT_EQ(Rows("ZWN_GERAIS", "CGEMP"),
            (std::vector<TRow>{{{"EM_CODIGO", "002"}, {"EM_NOME", "OUTRA"}},
                               {{"EM_CODIGO", "001"},
                                {"EM_NOME", "MERCEARIA SÃO JOÃO"},
                                {"EM_ENDERECO", "RUA DA CONCEIÇÃO 9"},
                                {"EM_COMPLEM", "LOJA 2"},
                                {"EM_BAIRRO", "CALÇADA"},
                                {"AL_SIGLA", "BA"},
                                {"EM_INS_ESTA", "123456"},
                                {"EM_CGC", "12.345.678/0001-99"},
                                {"EM_CEP", "40100-000"},
                                {"EM_DATEX", "031997"}}}));
  // Cost centres: the default one first, codes in three digits, a repeated code once.
  EXPECT_EQ(Rows(kYearAlias, "CGCC001"),
            (std::vector<TRow>{{{"CODCUS", "000"}, {"NOMCUS", "PADRÃO"}},
                               {{"CODCUS", "001"}, {"NOMCUS", "ADMINISTRAÇÃO"}},
                               {{"CODCUS", "002"}, {"NOMCUS", "VENDAS"}},
                               {{"CODCUS", "-005"}, {"NOMCUS", "NEGATIVO"}}}));
  // The chart renumbered level by level in ORDEM order. CODSEQ tells each account's place in
  // the MS-DOS file.
  auto expect = [&](const char* codorda, const char* codord, const char* dosCode,
                    const char* name5, const char* pardepre = "0") {
    for (size_t i = 0; i < chart.size(); ++i) {
      if (std::string(chart[i].codord) == dosCode && std::string(chart[i].name5) == name5)
        return Account(codorda, codord, chart[i], static_cast<int>(i) + 1, pardepre);
    }
    ADD_FAILURE() << "no account " << dosCode << " " << name5;
    return TRow{};
  };
  EXPECT_EQ(Rows(kYearAlias, "CGPL001"),
            (std::vector<TRow>{expect("1", "1", "1000", "ATIVO"),
                               expect("102", "102", "1100", "CIRCULANTE"),
                               expect("104", "104", "1200", "REALIZAVEL"),
                               expect("10403", "10403", "1210", "CLIENTES"),
                               expect("2", "2", "2000", "PASSIVO"),
                               expect("202", "202", "2100", "CIRCULANTE"),
                               expect("3", "3", "3000", "BENS"),
                               expect("302", "302", "3100", "IMOBILIZADO"),
                               expect("30203", "30203", "3110", "MOVEIS"),
                               expect("3020304", "3020304", "3111", "BENS I S", "3"),
                               expect("3020304", "302030400005", "3111", "CAIXA C", "1"),
                               expect("7", "7", "4000", "ESTRANHA"),
                               expect("4", "4", "5000", "SEM DEPRECIACAO C")}));
  // Balances by account and three-digit cost centre, the first of a repeated pair.
  EXPECT_EQ(Rows(kYearAlias, "CGVL001"),
            (std::vector<TRow>{{{"CODSEQ", "000101"}, {"CODCUS", "001"}, {"SDANT", "150.25"}},
                               {{"CODSEQ", "000101"}, {"CODCUS", "002"}, {"SDANT", "10"}},
                               {{"CODSEQ", "000102"}, {"CODCUS", "001"}}}));
  // Fixed assets numbered in six digits, the cost centre "001" for a company whose E3 is "S", a
  // repeated description once.
  EXPECT_EQ(Rows(kYearAlias, "CGIM001"),
            (std::vector<TRow>{{{"CODBEM", "000001"},
                                {"CODSEQ", "000101"},
                                {"CODCUS", "001"},
                                {"DESCRICAO", "MESA"},
                                {"REFERENCIA", "000001"},
                                {"SDANT", "100"}},
                               {{"CODBEM", "000002"},
                                {"CODSEQ", "000102"},
                                {"CODCUS", "001"},
                                {"DESCRICAO", "CADEIRA"},
                                {"REFERENCIA", "000002"},
                                {"SDANT", "50.5"}}}));

  // The books as they were, and no work table left behind.
  EXPECT_EQ(Snapshot(Host("C:\\CONTABIL")), booksBefore);
  EXPECT_FALSE(fs::exists(Host(std::string(kContabil) + "\\EMP001\\ANO1999\\TabAux.ZED")));
  for (const auto& entry : fs::directory_iterator(Host(std::string(kContabil) + "\\EMP001\\ANO1999")))
    EXPECT_NE(rtl::UpperCase(entry.path().filename().string()), "TABAUX.ZED");
}

TEST_F(GralenRunE2E, AFiscalRunFillsEveryTargetAndNeedsNoYear) {
  MakeFiscalBooks();
  StartServer("127.78.2.2");
  MakeFiscalTargets();
  const auto booksBefore = Snapshot(Host("C:\\LFISCAL"));
  StartOn("ZRB");
  ASSERT_EQ(Main().cbDestino->Text(), "001 - VELHA");
  ASSERT_TRUE(Items(*Main().cbAno).empty());

  Start();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kCompleted}));

  EXPECT_EQ(Rows("ZRB_GERAIS", "LFEMP"),
            (std::vector<TRow>{{{"EM_CODIGO", "002"}, {"EM_NOME", "OUTRA"}},
                               {{"EM_CODIGO", "001"},
                                {"RE_CODIGO", "03"},
                                {"EM_NOME", "FISCAL DO SERTÃO"},
                                {"EM_NOMEEST", "MATRIZ"},
                                {"EM_ENDERECO", "AV SETE 1"},
                                {"EM_BAIRRO", "CENTRO"},
                                {"IN_CODIGO", "0042"},
                                {"AL_SIGLA", "BA"},
                                {"EM_INS_ESTA", "987654"},
                                {"EM_NO", "12"},
                                {"EM_CGC", "98.765.432/0001-10"},
                                {"EM_CEP", "40020-000"},
                                {"EM_DATEX", "121998"},
                                {"EM_JUCEB", "JC-1"},
                                {"EM_ICMS_OLD", "1234.5"},
                                {"EM_IPI_OLD", "-7"},
                                {"EM_FILIAL", "True"}}}));
  // The destination company's own parameters row, from the MS-DOS table's first record; the
  // other company's row, first in the table, untouched.
  EXPECT_EQ(Rows("ZRB_GERAIS", "LFPEM"),
            (std::vector<TRow>{{{"EM_COD", "002"}, {"EM_CGA_INSC", "DA OUTRA"}},
                               {{"EM_COD", "001"},
                                {"EM_CGA_INSC", "INSC1"},
                                {"EM_CGA_ORD", "ORD1"},
                                {"EM_CGA_DIG", "D1"},
                                {"EM_ATIV_MUNIC", "ATV1"},
                                {"EM_ATIV_ESTAD", "EST1"},
                                {"EM_TAB_20", "T20"},
                                {"EM_COD_21", "C21"},
                                {"EM_ITEM_22", "I22"},
                                {"EM_ALIQ_23", "17.5"},
                                {"EM_EMP_24", "E24"},
                                {"EM_SIMPLES", "True"}}}));
  // Customers: every record, numbered in source order, repeated codes and none included.
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFCLI001"),
            (std::vector<TRow>{{{"CL_CODIGO", "00001"},
                                {"CL_NOME", "CLIENTE ÁGUA"},
                                {"CL_CGC", "111"},
                                {"CL_INS_EST", "A1"},
                                {"AL_SIGLA", "BA"},
                                {"RE_CODIGO", "01"},
                                {"CL_FANTASIA", "CLIENTE ÁGUA"}},
                               {{"CL_CODIGO", "00002"},
                                {"CL_NOME", "CLIENTE REPETIDO"},
                                {"CL_CGC", "222"},
                                {"AL_SIGLA", "SE"},
                                {"RE_CODIGO", "03"},
                                {"CL_FANTASIA", "CLIENTE REPETIDO"}},
                               {{"CL_CODIGO", "00003"},
                                {"CL_NOME", "CLIENTE SEM CÓDIGO"},
                                {"RE_CODIGO", "03"},
                                {"CL_FANTASIA", "CLIENTE SEM CÓDIGO"}}}));
  // Suppliers by their code in five digits: one without a code left out, 007 the same as 7.
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFFOR001"),
            (std::vector<TRow>{{{"CL_CODIGO", "00007"},
                                {"CL_NOME", "FORNECEDOR SETE"},
                                {"CL_CGC", "333"},
                                {"CL_INS_EST", "F1"},
                                {"AL_SIGLA", "PE"},
                                {"RE_CODIGO", "01"},
                                {"CL_FANTASIA", "FORNECEDOR SETE"}},
                               {{"CL_CODIGO", "00012"},
                                {"CL_NOME", "FORNECEDOR DOZE"},
                                {"CL_CGC", "444"},
                                {"AL_SIGLA", "AL"},
                                {"RE_CODIGO", "03"},
                                {"CL_FANTASIA", "FORNECEDOR DOZE"}}}));
  EXPECT_EQ(Snapshot(Host("C:\\LFISCAL")), booksBefore);
}

TEST_F(GralenRunE2E, ABlankLevelEndsTheRunAfterItsBoxAndTheWorkTableGoes) {
  MakeAccountingBooks({{"1000", "1", "ATIVO"}, {"1100", "2", "CIRCULANTE"},
                       {"1200", " ", "SEM GRAU"}, {"1300", "2", "DEPOIS"}});
  StartServer("127.78.2.3");
  MakeAccountingTargets();
  const auto booksBefore = Snapshot(Host("C:\\CONTABIL"));
  StartOn("ZWN");
  Start();

  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{
                kQuestion, "A Plano de Contas ORIGEM está com o campo GRAU em branco !", ""}));
  EXPECT_EQ(boxes_.Beeps(), (std::vector<uint32_t>{forms::kBeepQuestion, forms::kBeepAsterisk}));
  EXPECT_EQ(boxes_.Boxes()[1].kind, forms::TMsgBoxKind::mbkError);
  EXPECT_EQ(boxes_.Boxes()[2].caption, "Conversor Brevantis");  // the application's own box
  // The jobs before it are done, the chart holds the accounts numbered before the blank one, the
  // jobs after it never ran.
  EXPECT_EQ(Rows("ZWN_GERAIS", "CGEMP")[1].at("EM_NOME"), "MERCEARIA SÃO JOÃO");
  EXPECT_EQ(Rows(kYearAlias, "CGCC001").size(), 4u);
  const auto accounts = Rows(kYearAlias, "CGPL001");
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[1].at("CODORD"), "102");
  EXPECT_EQ(Rows(kYearAlias, "CGVL001"),
            (std::vector<TRow>{{{"CODSEQ", "999999"}, {"CODCUS", "999"}}}));
  EXPECT_TRUE(Rows(kYearAlias, "CGIM001").empty());
  for (const auto& entry : fs::directory_iterator(Host(std::string(kContabil) + "\\EMP001\\ANO1999")))
    EXPECT_NE(rtl::UpperCase(entry.path().filename().string()), "TABAUX.ZED");
  EXPECT_EQ(Snapshot(Host("C:\\CONTABIL")), booksBefore);
  EXPECT_EQ(Main().lbProgresso->Caption(), "");
  EXPECT_FALSE(Main().Busy());
  EXPECT_TRUE(Main().Enabled());
}

TEST_F(GralenRunE2E, AMissingTargetIsSkippedWithoutAWord) {
  MakeFiscalBooks();
  StartServer("127.78.2.4");
  MakeFiscalTargets({"LFFOR"});  // no LFCLI001.ZED
  StartOn("ZRB");
  Start();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kCompleted}));
  EXPECT_FALSE(fs::exists(Host(std::string(kFiscal) + "\\EMP001\\LFCLI001.ZED")));
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFFOR001").size(), 2u);
  EXPECT_EQ(Rows("ZRB_GERAIS", "LFEMP")[1].at("EM_NOME"), "FISCAL DO SERTÃO");
}

TEST_F(GralenRunE2E, ADestinationGoneFromTheCompanyTableEndsOnlyTheCompanyJobs) {
  MakeFiscalBooks();
  StartServer("127.78.2.7");
  MakeFiscalTargets();
  StartOn("ZRB");
  ASSERT_EQ(Main().cbDestino->Text(), "001 - VELHA");
  // Company 001 leaves the company table after the list was filled.
  {
    auto companies = Table("ZRB_GERAIS", "LFEMP");
    companies->Open();
    companies->SetIndexName("ZE$PRIMARY");
    ASSERT_TRUE(companies->FindKey({db::Variant("001")}));
    companies->Delete();
  }
  Start();
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{kQuestion, "Código da Empresa Destino não Encontrado !",
                                      kCompleted}));
  // Its parameters are left as they were; the company's own tables are converted.
  EXPECT_EQ(Rows("ZRB_GERAIS", "LFPEM")[1],
            (TRow{{"EM_COD", "001"}, {"EM_CGA_INSC", "VELHA"}}));
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFCLI001").size(), 3u);
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFFOR001").size(), 2u);
}

TEST_F(GralenRunE2E, StartsWithoutADestinationOrWithoutAYearAreRefused) {
  MakeAccountingBooks({{"1000", "1", "ATIVO"}});
  AddAlias("ZWN_GERAIS_EMP002", std::string(kContabil) + "\\EMP002");  // company 002, no years
  StartServer("127.78.2.5");
  MakeAccountingTargets();
  const auto tablesBefore = Snapshot(Host("C:\\BREVANT"));
  StartOn("ZWN");
  const gralen::TGralenWindows windows = windows_;

  // Company 002 has no year: the yearly jobs cannot be placed.
  ASSERT_TRUE(Main().cbDestino->UserSelect(0));
  ASSERT_EQ(Main().cbDestino->Text(), "002 - OUTRA");
  ASSERT_TRUE(Main().cbAno->Items().Count() == 0);
  Start(forms::mrNone);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Ano não Selecionado !"});
  EXPECT_EQ(boxes_.Beeps(), std::vector<uint32_t>{forms::kBeepExclamation});
  boxes_.Clear();

  // Only the company job ticked: it needs no year, so the start is asked; "Não" does nothing.
  for (int box = 1; box < gralen::kAccountingJobCount; ++box)
    windows.contabil->CheckBox(box)->SetChecked(false);
  Start(forms::mrNo);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kQuestion});

  // No Windows company at all.
  Main().cbDestino->Items().Clear();
  Start(forms::mrNone);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Empresa Destino não Selecionada !"});
  EXPECT_EQ(Snapshot(Host("C:\\BREVANT")), tablesBefore);
}

TEST_F(GralenRunE2E, WhileARunWaitsTheWindowTakesNoInputAndACloseWaitsForItsEnd) {
  MakeFiscalBooks();
  StartServer("127.78.2.6");
  MakeFiscalTargets();
  StartOn("ZRB");
  int questions = 0;
  bool acted = false;
  boxes_.Clear();
  boxes_.ScriptAnswers({forms::mrYes});
  hooks_.onRequest = [&](uint32_t) {
    if (acted || !Main().Busy()) return;
    acted = true;
    EXPECT_FALSE(Main().Enabled());
    // A second click, a change of system and a close, as a waiting transport would let them in.
    EXPECT_FALSE(Main().btIniciar->UserClick());
    EXPECT_FALSE(Main().cbSistema->UserSelect(2));
    Main().btIniciar->OnClick(*Main().btIniciar);
    Main().cbSistema->OnChange(*Main().cbSistema);
    Main().Close();
    EXPECT_FALSE(forms::Application().Terminated());
  };
  ASSERT_TRUE(Main().btIniciar->UserClick());
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(acted);
  for (const std::string& text : BoxTexts()) questions += text == kQuestion;
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(BoxTexts().back(), kCompleted);
  EXPECT_EQ(Main().Settings().systemCode, "ZRB");
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFCLI001").size(), 3u);
  // The close came once the run was over, and stored the settings.
  EXPECT_TRUE(forms::Application().Terminated());
  EXPECT_NE(ReadConfigIni().find("SISTEMA=ZRB"), std::string::npos);
}

class GralenLostServerE2E : public GralenRunE2E, public testing::WithParamInterface<Transport> {
 protected:
  GralenLostServerE2E() {
    // A dead server that a transport notices only when its keep-alives go unanswered is noticed
    // in seconds rather than in its default half a minute.
    serverSwitches_ = {"--keep-alive", "1000,500,4"};
  }
  // The server back, once the test's own session (which reads the tables) has seen it go.
  void ServerBack() {
    ASSERT_TRUE(IdleUntil([] { return ze::FindSession(ze::kAutomaticName)->ConnectionLost(); }));
    server_ = testServer_.Start(serverSwitches_);
  }
};

// However the server goes - stopped between two runs, killed in the middle of a run, still away at
// the next start - and whatever the transport says of it, the run ends with one box in Gralen's
// words. Once the server is back, the next start logs in anew and converts.
TEST_P(GralenLostServerE2E, AServerGoneIsSaidInWordsEachTimeAndOnceItIsBackTheNextStartConverts) {
  const std::string lost = gralen::kConnectionLostText;
  const auto expectLostInWords = [&] {
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, lost}));
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().back().kind, forms::TMsgBoxKind::mbkError);
  };
  MakeFiscalBooks();
  StartServer(GetParam().address);
  MakeFiscalTargets();
  StartOn("ZRB", GetParam().protocol);
  ASSERT_EQ(Main().MainEngine->Protocol(),
            static_cast<ze::TzeProtocolType>(GetParam().protocol));

  // Gone between two runs.
  server_->KillNow();
  server_.reset();
  Start();
  expectLostInWords();
  ServerBack();
  Start();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kCompleted}));

  // Gone as the first client is about to be written: the company jobs are done.
  bool killed = false;
  hooks_.onRequest = [&](uint32_t msgId) {
    if (killed || msgId != 0x805) return;
    killed = true;
    server_->KillNow();
  };
  Start();
  hooks_.onRequest = nullptr;
  ASSERT_TRUE(killed);
  expectLostInWords();
  server_.reset();

  // Started again while the server is still away: the session tries to log in, and cannot.
  Start();
  expectLostInWords();

  ServerBack();
  // What the run cut short wrote stays: the company's record converted, the clients emptied.
  EXPECT_EQ(Rows("ZRB_GERAIS", "LFEMP")[1].at("EM_NOME"), "FISCAL DO SERTÃO");
  EXPECT_TRUE(Rows("ZRB_GERAIS_EMP001", "LFCLI001").empty());
  Start();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kQuestion, kCompleted}));
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFCLI001").size(), 3u);
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFFOR001").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Over, GralenLostServerE2E,
                         testing::Values(Transport{"TcpIp", 1, "127.78.2.8"},
                                         Transport{"SingleUser", 0, "127.78.2.9"}),
                         gralen_e2e::TransportName);

}  // namespace
