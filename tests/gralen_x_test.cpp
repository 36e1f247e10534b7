// Gralen on a real desktop (Xvfb with a window manager, a Portuguese desktop), against the
// stand-in server in a process of its own, driven by the X server's own input: the window shows
// before its start-up is over, each box comes once and is answered with a click (the start
// question with "Sim"), the window goes on after each, a close asked through the window manager
// during a run closes it once the run is over, and Tab goes the way the eye does. Framed
// screenshots of the window, its server panel and its start question go into the build directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "dos_converter/job_tables.h"
#include "platform/forms/forms_face.h"
#include "platform/forms/message_boxes.h"
#include "tests/gralen_e2e_support.h"
#include "tests/x_session.h"

namespace {

namespace fs = std::filesystem;
using gralen_e2e::Chart;
using gralen_e2e::GralenE2E;
using gralen_e2e::TDosTable;
using xtest::TBoxWatch;
using xtest::TXEnvironment;

const auto* const g_x =
    ::testing::AddGlobalTestEnvironment(new TXEnvironment("gralen_x_tests", "pt_BR"));

constexpr char kFiscal[] = "C:\\BREVANT\\LFISCAL\\GERAIS";
constexpr char kContabil[] = "C:\\BREVANT\\CONTABIL\\GERAIS";
constexpr char kYearAlias[] = "ZWN_GERAIS_EMP001_ANO1999";

class GralenX : public GralenE2E {
 protected:
  void SetUp() override {
    X_TEST_OR_SKIP();
    GralenE2E::SetUp();
    forms::SetFormsFace(&TXEnvironment::Face());
    forms::SetMessageBoxService(&TXEnvironment::Face());
  }
  void TearDown() override {
    if (!TXEnvironment::Available()) return;
    hooks_.onRequest = nullptr;
    GralenE2E::TearDown();
  }

  QWidget& Widget(const forms::TControl& control) {
    QWidget* widget = TXEnvironment::Face().WidgetOf(control);
    EXPECT_NE(widget, nullptr) << control.Name();
    return *widget;
  }
  static void AnsweredAndQuiet(TBoxWatch& boxes, int expected) {
    EXPECT_TRUE(xtest::RunUntil([&] { return boxes.Count() >= expected && boxes.Open() == 0; }));
    xtest::Settle(300);
    EXPECT_EQ(boxes.Count(), expected);
  }
  void ExpectGoesOn() {
    EXPECT_FALSE(Main().Busy());
    EXPECT_TRUE(Main().Enabled());
    EXPECT_TRUE(Widget(Main()).isEnabled());
  }

  // The fiscal books of two companies, the first with its customers, and their targets.
  void MakeFiscal(const std::string& address) {
    WriteDosTable("C:\\LFISCAL\\MENSAL\\LFEM.DBF",
                  {{{"CODEM", 'C', 3}, {"NOMEE", 'C', 30}},
                   {{"001", "FISCAL DO SERTÃO"}, {"002", "OUTRA"}}});
    fs::create_directories(Host("C:\\LFISCAL\\MENSAL\\EMP002"));
    const std::vector<dbf::testing::FieldSpec> people = {
        {"CODFO", 'C', 5}, {"NOMEF", 'C', 30}, {"NICGC", 'C', 18},
        {"NIEST", 'C', 15}, {"SIGLA", 'C', 2}, {"MICRO", 'C', 1}};
    TDosTable customers{people, {}};
    for (int i = 0; i < 200; ++i) customers.rows.push_back({"", "CLIENTE " + std::to_string(i)});
    WriteDosTable("C:\\LFISCAL\\MENSAL\\EMP001\\LFCL001.DBF", customers);
    AddAlias("ZRB_GERAIS", kFiscal);
    AddAlias("ZRB_GERAIS_EMP001", std::string(kFiscal) + "\\EMP001");
    StartServer(address);
    CreateTargets("ZRB_GERAIS", "", {"LFEMP"});
    Insert("ZRB_GERAIS", "LFEMP", {{{"EM_CODIGO", "001"}, {"EM_NOME", "FISCAL DO SERTÃO"}}});
    CreateTargets("ZRB_GERAIS_EMP001", "001", {"LFCLI"});
    WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() +
                   "\nPROTOCOLO=1\n[CONFIG]\nSISTEMA=ZRB\n");
  }
  gralen::TGralenWindows Start() {
    const gralen::TGralenWindows windows = StartGralen();
    EXPECT_TRUE(xtest::WaitUntilActive(Widget(Main())));
    // The customers only.
    for (int box = 0; box < gralen::kFiscalJobCount; ++box)
      windows.fiscal->CheckBox(box)->SetChecked(box == 2);
    return windows;
  }
};

TEST_F(GralenX, TheWindowShowsAtOnceAndItsPicturesAreTaken) {
  MakeFiscal("127.78.9.1");
  // While start-up talks to the server, the window is already on the screen.
  bool shownDuringStartUp = false;
  bool asked = false;
  hooks_.onRequest = [&](uint32_t) {
    if (asked) return;
    asked = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      shownDuringStartUp = shownDuringStartUp ||
                           (window->isVisible() &&
                            window->windowTitle() == "Conversor Brevantis - v2.0 Client/Server");
    }
  };
  Start();
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(asked);
  EXPECT_TRUE(shownDuringStartUp);
  xtest::ShotWithFrame(Widget(Main()), "gralen_main_window.png");

  // Tab, from the system to the buttons, the way the eye goes.
  Main().cbSistema->SetFocus();
  std::vector<std::string> stops;
  for (int i = 0; i < 10; ++i) {
    const forms::TWinControl* before = Main().ActiveControl();
    xtest::Key("Tab");
    xtest::RunUntil([&] { return Main().ActiveControl() != before; }, 2000);
    stops.push_back(Main().ActiveControl()->Name());
  }
  // The fiscal books have no years: that list is disabled, and passed over.
  EXPECT_EQ(stops, (std::vector<std::string>{"cbOrigem", "cbDriver", "PathOrigem", "cbDestino",
                                             "PathDestino", "btIniciar", "btConfig", "btArquivos",
                                             "btFechar", "cbSistema"}));

  // The server panel, opened with the mouse.
  xtest::Click(Widget(*Main().btConfig));
  ASSERT_TRUE(xtest::RunUntil([&] { return Main().ConfigServer->Visible(); }));
  xtest::ShotWithFrame(Widget(Main()), "gralen_server_panel.png");
  xtest::Click(Widget(*Main().btConfirmaServer));
  ASSERT_TRUE(xtest::RunUntil([&] { return !Main().ConfigServer->Visible() && !Main().Busy(); }));
  ExpectGoesOn();
}

TEST_F(GralenX, RefusedStartsShowOneBoxEachAndTheWindowGoesOn) {
  MakeFiscal("127.78.9.2");
  const gralen::TGralenWindows windows = Start();
  // No Windows company: refused.
  Main().cbDestino->Items().Clear();
  TBoxWatch boxes;
  xtest::Click(Widget(*Main().btIniciar));
  AnsweredAndQuiet(boxes, 1);
  EXPECT_EQ(boxes.Boxes()[0].text, QString::fromUtf8("Empresa Destino não Selecionada !"));
  ExpectGoesOn();
  // Asked, and "Não" leaves everything as it was.
  Main().cbSistemaChange();
  for (int box = 0; box < gralen::kFiscalJobCount; ++box)
    windows.fiscal->CheckBox(box)->SetChecked(box == 2);
  boxes.SetAnswer(QString::fromUtf8("Não"));
  xtest::Click(Widget(*Main().btIniciar));
  AnsweredAndQuiet(boxes, 2);
  EXPECT_EQ(boxes.Boxes()[1].buttons, (QStringList{"Sim", QString::fromUtf8("Não")}));
  EXPECT_TRUE(Rows("ZRB_GERAIS_EMP001", "LFCLI001").empty());
  ExpectGoesOn();
}

TEST_F(GralenX, ABlankLevelShowsItsErrorAndTheRunEndsThere) {
  WriteDosTable("C:\\CONTABIL\\MENSAL\\CGEM.DBF",
                {{{"CODEM", 'C', 3}, {"NOMEE", 'C', 30}, {"E3", 'C', 1}},
                 {{"1", "MERCEARIA SÃO JOÃO", "S"}}});
  WriteDosTable("C:\\CONTABIL\\MENSAL\\EMP1\\CGPL1.DBF",
                Chart({{"1000", "1", "ATIVO"}, {"1200", " ", "SEM GRAU"}}));
  AddAlias("ZWN_GERAIS", kContabil);
  AddAlias(kYearAlias, std::string(kContabil) + "\\EMP001\\ANO1999");
  StartServer("127.78.9.3");
  CreateTargets("ZWN_GERAIS", "", {"CGEMP"});
  Insert("ZWN_GERAIS", "CGEMP", {{{"EM_CODIGO", "001"}, {"EM_NOME", "MERCEARIA"}}});
  CreateTargets(kYearAlias, "001", {"CGPL"});
  WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() + "\nPROTOCOLO=1\n[CONFIG]\nSISTEMA=ZWN\n");
  const gralen::TGralenWindows windows = StartGralen();
  ASSERT_TRUE(xtest::WaitUntilActive(Widget(Main())));
  for (int box = 0; box < gralen::kAccountingJobCount; ++box)
    windows.contabil->CheckBox(box)->SetChecked(box == 2);  // the chart only
  TBoxWatch boxes("Sim");
  xtest::Click(Widget(*Main().btIniciar));
  // The question, the error, and the run's end: an error with no text of its own.
  AnsweredAndQuiet(boxes, 3);
  EXPECT_EQ(boxes.Boxes()[1].text,
            QString::fromUtf8("A Plano de Contas ORIGEM está com o campo GRAU em branco !"));
  EXPECT_EQ(boxes.Boxes()[2].text, QString());
  EXPECT_EQ(boxes.Boxes()[2].title, QString("Conversor Brevantis"));
  ExpectGoesOn();
}

TEST_F(GralenX, ARunAnsweredSimThenClosedThroughTheWindowManagerClosesWhenItIsOver) {
  MakeFiscal("127.78.9.4");
  Start();
  TBoxWatch boxes("Sim");
  // The start question, pictured before it is answered.
  boxes.Hold(true);
  xtest::WhenActive("Confirm", [&](QWidget& box) {
    xtest::ShotWithFrame(box, "gralen_start_question.png");
    boxes.Hold(false);
  });
  bool asked = false;
  hooks_.onRequest = [&](uint32_t) {
    if (asked || !Main().Busy() || boxes.Count() == 0 || boxes.Open() != 0) return;
    asked = true;
    xtest::CloseThroughWindowManager(Widget(Main()));  // disabled while it runs
  };
  xtest::Click(Widget(*Main().btIniciar));
  ASSERT_TRUE(xtest::RunUntil([&] { return forms::Application().Terminated(); }));
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(asked);
  // The run went to its end first, with its box; then the window closed and stored the settings.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Boxes()[1].text, QString::fromUtf8("Processo Concuído!        "));
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFCLI001").size(), 200u);
  EXPECT_NE(ReadConfigIni().find("SISTEMA=ZRB"), std::string::npos);
}

}  // namespace
