// Gralen's window driven headless through its handlers, against the stand-in server in a process
// of its own over TCP/IP: the lists filled from an MS-DOS registry the test writes and from the
// Windows company table on the server, the settings in CONFIG.INI, the drive list, the server
// panel with its searches and boxes, a server away at start-up (over TCP/IP and the same-machine
// transport), the configured server kept when none answers, the file-choice windows, and Gralen
// in a process of its own under a file-size limit.
#include <gtest/gtest.h>

#include "dos_converter/job_tables.h"
#include "dos_converter/message_routines.h"
#include "tests/gralen_e2e_support.h"

namespace {

namespace fs = std::filesystem;
using gralen_e2e::GralenE2E;
using gralen_e2e::Transport;
using gralen_e2e::TDosTable;

constexpr char kGerais[] = "C:\\BREVANT\\CONTABIL\\GERAIS";

// The accounting registry's fields Gralen reads, and one more it does not.
TDosTable Registry(std::vector<std::vector<std::string>> rows) {
  return {{{"CODEM", 'C', 3}, {"NOMEE", 'C', 30}, {"E3", 'C', 1}, {"CIDADE", 'C', 10}},
          std::move(rows)};
}

class GralenWindowE2E : public GralenE2E {
 protected:
  // The accounting books of four MS-DOS companies (in registry order 002, 001, 010, 1) with their
  // folders, one more without its folder, and the Windows side: companies 001 and 002 with
  // folders (001 with the years 1989, 1998, 1999 and 2011), 003 without one.
  void MakeAccountingBooks() {
    WriteDosTable("C:\\CONTABIL\\MENSAL\\CGEM.DBF",
                  Registry({{"002", "SEGUNDA LTDA", "", "X"},
                            {"001", "PRIMEIRA SÃO JOÃO", "S", "X"},
                            {"010", "DÉCIMA", "N", "X"},
                            {"005", "SEM PASTA", "S", "X"},
                            {"1", "CÓDIGO CURTO", "s", "X"}}));
    for (const char* folder : {"EMP001", "EMP002", "EMP010", "EMP1"})
      fs::create_directories(Host(std::string("C:\\CONTABIL\\MENSAL\\") + folder));
    AddAlias("ZWN_GERAIS", kGerais);
    for (const char* folder : {"EMP001\\ANO1989", "EMP001\\ANO1998", "EMP001\\ANO1999",
                               "EMP001\\ANO2011", "EMP002"}) {
      fs::create_directories(Host(std::string(kGerais) + "\\" + folder));
    }
  }
  void MakeWindowsCompanies() {
    CreateTargets("ZWN_GERAIS", "", {"CGEMP"});
    Insert("ZWN_GERAIS", "CGEMP",
           {{{"EM_CODIGO", "001"}, {"EM_NOME", "PRIMEIRA"}},
            {{"EM_CODIGO", "003"}, {"EM_NOME", "SEM PASTA"}},
            {{"EM_CODIGO", "002"}, {"EM_NOME", "SEGUNDA"}}});
  }
};

TEST_F(GralenWindowE2E, ListsComeFromTheRegistryInCodeOrderAndFromTheServer) {
  MakeAccountingBooks();
  StartServer("127.78.1.1");
  MakeWindowsCompanies();
  const auto registryBefore = dbf::testing::ReadBytes(Host("C:\\CONTABIL\\MENSAL\\CGEM.DBF"));
  StartGralen();

  // The registry's order, not its file order; a company without its folder left out of every
  // list, so the kept codes, names and flags stand beside their items.
  EXPECT_EQ(Main().Settings().systemCode, "ZWN");
  EXPECT_EQ(Main().cbSistema->ItemIndex(), 2);
  EXPECT_EQ(Main().PathOrigem->Text(), "CONTABIL");
  EXPECT_EQ(Items(*Main().cbOrigem),
            (std::vector<std::string>{"001 - PRIMEIRA S\xC3O JO\xC3O", "002 - SEGUNDA LTDA",
                                      "010 - D\xC9" "CIMA", "1 - C\xD3" "DIGO CURTO"}));
  EXPECT_EQ(Main().cbOrigem->ItemIndex(), 0);
  EXPECT_EQ(Main().DosCompanies().codes, (std::vector<std::string>{"001", "002", "010", "1"}));
  EXPECT_EQ(Main().DosCompanies().flags, (std::vector<std::string>{"S", "", "N", "s"}));
  EXPECT_EQ(Main().DosCompanies().names[2], "D\xC9" "CIMA");

  // The Windows companies in the table's order, those with a folder only; the years of the first
  // one from 1990 to 2010, the highest chosen.
  EXPECT_EQ(Main().GeraisPath(), std::string(kGerais) + "\\");
  EXPECT_EQ(Items(*Main().cbDestino),
            (std::vector<std::string>{"001 - PRIMEIRA", "002 - SEGUNDA"}));
  EXPECT_EQ(Items(*Main().cbAno), (std::vector<std::string>{"1998", "1999"}));
  EXPECT_EQ(Main().cbAno->Text(), "1999");
  EXPECT_EQ(Main().PathDestino->Text(), std::string(kGerais) + "\\EMP001\\ANO1999");
  for (forms::TControl* control : std::initializer_list<forms::TControl*>{
           Main().cbOrigem, Main().cbDestino, Main().cbAno, Main().btIniciar, Main().btArquivos}) {
    EXPECT_TRUE(control->Enabled()) << control->Name();
  }
  EXPECT_TRUE(BoxTexts().empty());

  // Another year, then a company without years: the list empties and the path stays.
  ASSERT_TRUE(Main().cbAno->UserSelect(0));
  EXPECT_EQ(Main().PathDestino->Text(), std::string(kGerais) + "\\EMP001\\ANO1998");
  ASSERT_TRUE(Main().cbDestino->UserSelect(1));
  EXPECT_TRUE(Items(*Main().cbAno).empty());
  EXPECT_FALSE(Main().cbAno->Enabled());
  EXPECT_EQ(Main().PathDestino->Text(), std::string(kGerais) + "\\EMP001\\ANO1998");

  // The registry was only read, and its order was built elsewhere.
  EXPECT_EQ(dbf::testing::ReadBytes(Host("C:\\CONTABIL\\MENSAL\\CGEM.DBF")), registryBefore);
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\CONTABIL\\MENSAL")),
                          fs::directory_iterator()),
            5);  // CGEM.DBF and the four company folders

  // A product without MS-DOS books and without its general alias: empty lists, no box.
  ASSERT_TRUE(Main().cbSistema->UserSelect(0));
  EXPECT_EQ(Main().Settings().systemCode, "ZRB");
  EXPECT_EQ(Main().PathOrigem->Text(), "LFISCAL");
  EXPECT_TRUE(Items(*Main().cbOrigem).empty());
  EXPECT_TRUE(Items(*Main().cbDestino).empty());
  EXPECT_TRUE(Main().GeraisPath().empty());
  EXPECT_FALSE(Main().btIniciar->Enabled());
  EXPECT_FALSE(Main().btArquivos->Enabled());
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(GralenWindowE2E, RegistryCodesThatCouldNameAnotherFolderAreLeftOutWithAWarning) {
  WriteDosTable("C:\\CONTABIL\\MENSAL\\CGEM.DBF",
                Registry({{"..\\", "SOBE"}, {"C:", "DRIVE"}, {"0/1", "BARRA"},
                          {std::string("0\x01" "2"), "CONTROLE"}, {"001", "BOA"}}));
  fs::create_directories(Host("C:\\CONTABIL\\MENSAL\\EMP001"));
  // Folders those codes would reach if they were looked up.
  fs::create_directories(Host("C:\\CONTABIL\\MENSAL\\EMP0\\1"));
  StartServer("127.78.1.2");
  StartGralen();
  EXPECT_EQ(Items(*Main().cbOrigem), std::vector<std::string>{"001 - BOA"});
  EXPECT_EQ(Main().DosCompanies().codes, std::vector<std::string>{"001"});
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"Código de Empresa Inválido: ..\\ !",
                                      "Código de Empresa Inválido: 0?2 !",
                                      "Código de Empresa Inválido: 0/1 !",
                                      "Código de Empresa Inválido: C: !"}));
  EXPECT_EQ(boxes_.Beeps(), (std::vector<uint32_t>(4, forms::kBeepExclamation)));
}

TEST_F(GralenWindowE2E, ARegistryThatCannotBeReadWarnsAndDisablesTheStart) {
  fs::create_directories(Host("C:\\LFISCAL\\MENSAL\\EMP001"));  // no LFEM.DBF
  address_ = "127.78.1.3";
  WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() + "\nPROTOCOLO=1\n[CONFIG]\nSISTEMA=ZRB\n");
  StartServer(address_);
  StartGralen();
  EXPECT_EQ(Main().cbSistema->ItemIndex(), 0);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"Falha ao inicializar Empresas do DOS!   \r"
                                     "Verifique as propriedades do sistema e tente executar esta "
                                     "tarefa novamente!"});
  EXPECT_TRUE(Items(*Main().cbOrigem).empty());
  EXPECT_FALSE(Main().cbOrigem->Enabled());
  EXPECT_FALSE(Main().btIniciar->Enabled());
}

TEST_F(GralenWindowE2E, SettingsDefaultsAreWrittenBackOnCloseAndAProtocolOf7ChoosesNone) {
  StartServer("127.78.1.4");
  fs::remove(ConfigIni());
  hooks_.servers.clear();  // the single-user search answers at once
  StartGralen();
  EXPECT_EQ(Main().Settings().systemCode, "ZWN");
  EXPECT_EQ(Main().Settings().drive, "C:\\");
  EXPECT_EQ(Main().Settings().productDirectory, "CONTABIL");
  EXPECT_EQ(Main().Settings().protocol, 0);
  EXPECT_EQ(Main().cbProtocolo->ItemIndex(), 0);
  EXPECT_EQ(Main().MainEngine->Protocol(), ze::TzeProtocolType::ptSingleUser);
  Main().Close();
  EXPECT_TRUE(forms::Application().Terminated());
  const std::string written = ReadConfigIni();
  for (const char* line : {"[SERVER]", "PROTOCOLO=0", "[CONFIG]", "SISTEMA=ZWN", "DRIVE=C:\\",
                           "PATH=CONTABIL"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }

  // 7 names no transport: the engine keeps the one it has and no item is chosen.
  forms::Application().Reset();
  WriteConfigIni("[SERVER]\nPROTOCOLO=7\nSERVERNAME=" + ServerText() + "\n");
  StartGralen();
  EXPECT_EQ(Main().cbProtocolo->ItemIndex(), -1);
  EXPECT_EQ(Main().MainEngine->Protocol(), ze::TzeProtocolType::ptSingleUser);
  EXPECT_EQ(Main().Settings().protocol, 7);
}

TEST_F(GralenWindowE2E, DrivesOfferedAreTheFixedAndRemoteOnes) {
  address_ = "127.78.1.5";
  const testing_support::TempDir cd, network;
  WriteClientPlatform("D=" + cd.str() + ",cdrom\nF=" + network.str() + ",remote\n");
  StartServer(address_);
  StartGralen();
  EXPECT_EQ(Items(*Main().cbDriver), (std::vector<std::string>{"C:\\", "F:\\"}));
  EXPECT_EQ(Main().cbDriver->Text(), "C:\\");

  // The server panel: in, and out again through its confirmation, which starts over.
  ASSERT_TRUE(Main().btConfig->UserClick());
  EXPECT_TRUE(Main().ConfigServer->Visible());
  EXPECT_EQ(Main().ConfigServer->Top(), 10);
  EXPECT_TRUE(Main().btConfirmaServer->Visible());
  EXPECT_FALSE(Main().btIniciar->Visible());
  EXPECT_FALSE(Main().btConfig->Visible());
  EXPECT_FALSE(Main().btArquivos->Visible());
  ASSERT_TRUE(Main().btConfirmaServer->UserClick());
  EXPECT_FALSE(Main().ConfigServer->Visible());
  EXPECT_FALSE(Main().btConfirmaServer->Visible());
  EXPECT_TRUE(Main().btIniciar->Visible());
  EXPECT_EQ(Items(*Main().cbDriver), (std::vector<std::string>{"C:\\", "F:\\"}));
}

TEST_F(GralenWindowE2E, StartUpKeepsTheConfiguredServerWhenItAnswers) {
  MakeAccountingBooks();
  StartServer("127.78.1.6");
  MakeWindowsCompanies();
  // Two servers answer; the configured one (named without its address) answers second.
  hooks_.servers = {"OUTRO@127.78.1.99", ServerText(), "OUTRO@127.78.1.99"};
  WriteConfigIni("[SERVER]\nSERVERNAME=gralensrv\nPROTOCOLO=1\n");
  StartGralen();
  EXPECT_EQ(Items(*Main().cbServidor), hooks_.servers);
  EXPECT_EQ(Main().cbServidor->ItemIndex(), 1);
  EXPECT_EQ(Main().Settings().serverName, ServerText());
  EXPECT_EQ(Main().MainEngine->ServerName(), ServerText());
  EXPECT_EQ(Items(*Main().cbDestino),
            (std::vector<std::string>{"001 - PRIMEIRA", "002 - SEGUNDA"}));

  // A configured server that does not answer: the first one that does.
  forms::Application().Reset();
  hooks_.servers = {ServerText(), "OUTRO@127.78.1.99"};
  WriteConfigIni("[SERVER]\nSERVERNAME=SUMIDO@127.78.1.98\nPROTOCOLO=1\n");
  StartGralen();
  EXPECT_EQ(Main().cbServidor->ItemIndex(), 0);
  EXPECT_EQ(Main().Settings().serverName, ServerText());
}

// A network where, while `silent_` holds, no server answers a search. (A real search with this
// test's server away would be answered by the servers of other tests on this machine.)
class GralenSilentNetworkE2E : public GralenWindowE2E {
 protected:
  class Engine : public e2e::HookedEngine {
   public:
    Engine(const std::string& name, ze::TzeProtocolClass protocol, const Hooks& hooks,
           const bool& silent)
        : HookedEngine(name, protocol, hooks), silent_(silent) {}
    void GetServerNames(std::vector<std::string>& list, int32_t waitMs) override {
      if (silent_) {
        list.clear();
      } else {
        HookedEngine::GetServerNames(list, waitMs);
      }
    }

   private:
    const bool& silent_;
  };

  void SetUp() override {
    GralenWindowE2E::SetUp();
    ze::SetClientCommsEngineMaker([this](const std::string& name, ze::TzeProtocolClass protocol) {
      return std::make_unique<Engine>(name, protocol, hooks_, silent_);
    });
  }

  bool silent_ = true;
};

// A search that no server answers is no choice of server: the configured one stays through the
// start-up, a search in the server panel, a box emptied by hand, a start refused and the close, so
// the next start keeps to it when it answers again. Only a server the user picks replaces it.
TEST_F(GralenSilentNetworkE2E, AServerNameIsKeptWhenNoServerAnswersAndReplacedOnlyByAChoice) {
  MakeAccountingBooks();
  StartServer("127.78.9.21");
  MakeWindowsCompanies();
  server_.reset();
  StartGralen();
  EXPECT_TRUE(Items(*Main().cbServidor).empty());
  EXPECT_EQ(Main().cbServidor->Text(), ServerText());
  EXPECT_EQ(Main().Settings().serverName, ServerText());
  EXPECT_EQ(Main().MainEngine->ServerName(), ServerText());

  ASSERT_TRUE(Main().btConfig->UserClick());
  ASSERT_TRUE(Main().cbProtocolo->UserSelect(1));
  EXPECT_EQ(Main().Settings().serverName, ServerText());
  ASSERT_TRUE(Main().cbServidor->UserClearText());
  EXPECT_EQ(Main().Settings().serverName, ServerText());
  // The confirmation saves and starts over, searching again.
  ASSERT_TRUE(Main().btConfirmaServer->UserClick());
  EXPECT_NE(ReadConfigIni().find("SERVERNAME=" + ServerText()), std::string::npos)
      << ReadConfigIni();
  EXPECT_EQ(Main().cbServidor->Text(), ServerText());
  boxes_.Clear();
  ASSERT_TRUE(Main().btIniciar->UserClick());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Empresa Destino não Selecionada !"});
  ASSERT_TRUE(Main().btFechar->UserClick());
  EXPECT_TRUE(forms::Application().Terminated());
  EXPECT_NE(ReadConfigIni().find("SERVERNAME=" + ServerText()), std::string::npos)
      << ReadConfigIni();

  // The server back, another answering first: the configured one is still the one taken.
  server_ = testServer_.Start();
  forms::Application().Reset();
  silent_ = false;
  hooks_.servers = {"OUTRO@127.78.9.99", ServerText()};
  StartGralen();
  EXPECT_EQ(Main().cbServidor->ItemIndex(), 1);
  EXPECT_EQ(Main().Settings().serverName, ServerText());
  EXPECT_EQ(Items(*Main().cbDestino),
            (std::vector<std::string>{"001 - PRIMEIRA", "002 - SEGUNDA"}));

  // The other one picked from the list is a choice, and the close saves it.
  ASSERT_TRUE(Main().btConfig->UserClick());
  ASSERT_TRUE(Main().cbServidor->UserSelect(0));
  EXPECT_EQ(Main().Settings().serverName, "OUTRO@127.78.9.99");
  Main().Close();
  EXPECT_NE(ReadConfigIni().find("SERVERNAME=OUTRO@127.78.9.99"), std::string::npos)
      << ReadConfigIni();
}

// A server that cannot be asked at start-up is said so, once, in Gralen's words and whatever the
// transport; the Windows list stays empty rather than stand for a product without companies. With
// the server back, confirming the server panel fills it.
class GralenAwayE2E : public GralenWindowE2E, public testing::WithParamInterface<Transport> {};

TEST_P(GralenAwayE2E, AServerAwayAtStartUpIsSaidInWordsAndTheServerPanelConnectsOnceItIsBack) {
  MakeAccountingBooks();
  StartServer(GetParam().address);
  MakeWindowsCompanies();
  server_.reset();
  WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() +
                 "\nPROTOCOLO=" + std::to_string(GetParam().protocol) + "\n");
  StartGralen();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{gralen::kConnectionLostText});
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkError);
  EXPECT_EQ(Main().MainEngine->Protocol(), static_cast<ze::TzeProtocolType>(GetParam().protocol));
  EXPECT_EQ(Items(*Main().cbOrigem).size(), 4u);
  EXPECT_TRUE(Items(*Main().cbDestino).empty());

  server_ = testServer_.Start();
  boxes_.Clear();
  ASSERT_TRUE(Main().btConfig->UserClick());
  ASSERT_TRUE(Main().btConfirmaServer->UserClick());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Items(*Main().cbDestino),
            (std::vector<std::string>{"001 - PRIMEIRA", "002 - SEGUNDA"}));
}

INSTANTIATE_TEST_SUITE_P(Over, GralenAwayE2E,
                         testing::Values(Transport{"TcpIp", 1, "127.78.1.10"},
                                         Transport{"SingleUser", 0, "127.78.1.12"}),
                         gralen_e2e::TransportName);

TEST_F(GralenWindowE2E, ProtocolAndServerChangesWithTheirBoxes) {
  MakeAccountingBooks();
  StartServer("127.78.1.7");
  MakeWindowsCompanies();
  StartGralen();
  ASSERT_TRUE(Main().btConfig->UserClick());

  // TCP/IP, searched for real: the server answers the broadcast.
  hooks_.servers.clear();
  ASSERT_TRUE(Main().cbProtocolo->UserSelect(1));
  ASSERT_FALSE(Items(*Main().cbServidor).empty());
  for (const std::string& server : Items(*Main().cbServidor)) EXPECT_EQ(server, ServerText());
  EXPECT_EQ(Main().cbServidor->ItemIndex(), 0);
  EXPECT_EQ(Main().Settings().protocol, 1);
  EXPECT_EQ(Main().Settings().serverName, ServerText());
  EXPECT_EQ(Main().MainEngine->Protocol(), ze::TzeProtocolType::ptTCPIP);
  EXPECT_TRUE(Main().MainEngine->Active());
  EXPECT_TRUE(BoxTexts().empty());

  // A transport this machine lacks: nothing is found and the engine cannot open.
  {
    testing_support::ScopedEnv missing("ZE_MISSING_LIBRARIES", "NETAPI32");
    ASSERT_TRUE(Main().cbProtocolo->UserSelect(3));
  }
  EXPECT_TRUE(Items(*Main().cbServidor).empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"O Servidor Não Foi encontrado ! "});
  EXPECT_EQ(boxes_.Beeps(), std::vector<uint32_t>{forms::kBeepExclamation});
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkInformation);

  // No server name: the error box.
  boxes_.Clear();
  hooks_.servers = {ServerText()};
  ASSERT_TRUE(Main().cbProtocolo->UserSelect(1));
  ASSERT_TRUE(Main().cbServidor->UserClearText());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Servidor Não Foi encontrado ! "});
  EXPECT_EQ(boxes_.Beeps(), std::vector<uint32_t>{forms::kBeepAsterisk});
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkError);

  // The server typed in: the engine opens on it, and the confirmation stores it and starts over.
  boxes_.Clear();
  ASSERT_TRUE(Main().cbServidor->UserEditText(ServerText()));
  EXPECT_TRUE(Main().MainEngine->Active());
  ASSERT_TRUE(Main().btConfirmaServer->UserClick());
  EXPECT_TRUE(BoxTexts().empty());
  const std::string written = ReadConfigIni();
  EXPECT_NE(written.find("SERVERNAME=" + ServerText()), std::string::npos) << written;
  EXPECT_NE(written.find("PROTOCOLO=1"), std::string::npos) << written;
  EXPECT_EQ(Items(*Main().cbDestino),
            (std::vector<std::string>{"001 - PRIMEIRA", "002 - SEGUNDA"}));
}

TEST_F(GralenWindowE2E, FileChoiceWindowsKeepTheirTicks) {
  MakeAccountingBooks();
  fs::create_directories(Host("C:\\LFISCAL\\MENSAL\\EMP001"));
  WriteDosTable("C:\\LFISCAL\\MENSAL\\LFEM.DBF", Registry({{"001", "FISCAL"}}));
  StartServer("127.78.1.8");
  const gralen::TGralenWindows windows = StartGralen();
  EXPECT_EQ(windows.contabil->Caption(), "Arquivos do Tarvo Cont\xE1" "bil");
  EXPECT_EQ(windows.fiscal->Caption(), "Arquivos do Tarvo Fiscal");
  EXPECT_EQ(windows.zpdq->Caption(), "Arquivos do Tarvo ZPDQ");
  EXPECT_EQ(windows.fiscal->CheckBox(1)->Caption(), "Tabela de Par\xE2metros de Empresa");
  EXPECT_FALSE(windows.contabil->CheckBox(5)->Enabled());
  EXPECT_FALSE(windows.fiscal->CheckBox(4)->Enabled());
  EXPECT_TRUE(windows.zpdq->CheckBox(5)->Checked());

  ASSERT_TRUE(Main().btArquivos->UserClick());
  EXPECT_TRUE(windows.contabil->Visible());
  EXPECT_FALSE(windows.fiscal->Visible());
  ASSERT_TRUE(windows.contabil->CheckBox(2)->UserClick());
  ASSERT_TRUE(windows.contabil->btOK->UserClick());
  EXPECT_FALSE(windows.contabil->Visible());
  ASSERT_TRUE(Main().btArquivos->UserClick());
  EXPECT_EQ(windows.contabil->Ticks(), (gralen::TAccountingTicks{true, true, false, true, true}));

  ASSERT_TRUE(Main().cbSistema->UserSelect(0));
  ASSERT_TRUE(Main().btArquivos->UserClick());
  EXPECT_TRUE(windows.fiscal->Visible());
  EXPECT_EQ(windows.fiscal->Ticks(), (gralen::TFiscalTicks{true, true, true, true}));
  // The reserved product has no files to choose from.
  ASSERT_TRUE(windows.fiscal->btOK->UserClick());
  ASSERT_TRUE(Main().cbSistema->UserSelect(1));
  EXPECT_EQ(Main().Settings().systemCode, "RESE");
  EXPECT_EQ(Main().PathOrigem->Text(), "ZPDQ");
  Main().btArquivosClick();
  EXPECT_FALSE(windows.zpdq->Visible());
  EXPECT_FALSE(windows.fiscal->Visible());
}

TEST_F(GralenWindowE2E, TheProgramBlockNamesAndOrdersItsWindows) {
  StartServer("127.78.1.9");
  StartGralen();
  EXPECT_EQ(forms::ApplicationTitle(), "Conversor Brevantis");
  EXPECT_EQ(forms::Application().MainForm(), &Main());
  EXPECT_EQ(Main().Caption(), "Conversor Brevantis - v2.0 Client/Server");
  EXPECT_EQ(Main().BorderIcons(), forms::biSystemMenu | forms::biMinimize);
  EXPECT_EQ(Main().BorderStyle(), forms::bsSingle);
  EXPECT_EQ(Main().lbProgresso->Caption(), std::string(14, ' '));
  EXPECT_EQ(Items(*Main().cbSistema),
            (std::vector<std::string>{"ZRB - TARVO FISCAL", "RESERVADO PARA O ZPDQ",
                                      "ZWN - TARVO CONT\xC1" "BIL"}));
  EXPECT_EQ(Main().GroupBox2->Caption(), "Empresa  ( MS-DOS )");
  EXPECT_EQ(Main().MainEngine->CommsEngineName(), "MainEngine");
  EXPECT_TRUE(Main().MainEngine->IsDefault());
  EXPECT_EQ(ze::FindDefaultSession(), Main().MainSession);
  std::vector<std::string> names;
  for (int i = 0; i < forms::Application().ComponentCount(); ++i)
    names.push_back(forms::Application().Components(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"FrmMain", "FrmContabil", "FrmFiscal", "FrmZPDQ"}));
}

// Gralen whole in a process of its own under `ulimit -f 0`, as on a full disk: the limit's signal
// does not end it. The registry's order cannot be written at start-up and the settings cannot be
// saved at the close; each says so in its box, the window goes on, the program ends as it should,
// and nothing is left behind: no order file in the temporary folder, no copy beside CONFIG.INI.
TEST_F(GralenWindowE2E, UnderAFileSizeLimitEachWriteThatFailsIsOneBoxAndNothingIsLeft) {
  MakeAccountingBooks();
  StartServer("127.78.1.11");
  MakeWindowsCompanies();
  const std::string settings = ReadConfigIni();
  const testing_support::TempDir temporary;
  const testing_support::ScopedEnv tmpdir("TMPDIR", temporary.str());

  const DrivenRun run = RunUnderFileSizeLimit(0, {"gralen"});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.boxes.size(), 2u) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.boxes[0],
            "box information: Information: Falha ao inicializar Empresas do DOS!   \\r"
            "Verifique as propriedades do sistema e tente executar esta tarefa novamente!");
  EXPECT_EQ(run.boxes[1].rfind("box error: Error: As configurações não puderam ser gravadas !\\r",
                               0),
            0u)
      << run.boxes[1];
  EXPECT_EQ(ReadConfigIni(), settings);
  std::vector<std::string> left;
  for (const fs::path& folder : {temporary.path(), ConfigIni().parent_path()}) {
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
  }
  EXPECT_EQ(left, std::vector<std::string>{ConfigIni().string()});
}

}  // namespace
