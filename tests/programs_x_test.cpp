// Vasko and Pradel on a real desktop (Xvfb with a window manager), against the stand-in server in
// a process of its own, driven by the X server's own input. Every box of their windows comes once
// and is answered with a click, after which the window goes on; a close asked through the window
// manager (or Pradel's Fechar) while a run goes on closes the window when the run is over; Tab
// goes the way the eye does. The screenshots of the windows, framed as the desktop shows them,
// go into the build directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alias_builder/alias_form.h"
#include "bde_converter/convert_form.h"
#include "bde_converter/pradel_program.h"
#include "platform/bde/bde_test_support.h"
#include "platform/bde/engine.h"
#include "platform/forms/application.h"
#include "platform/forms/message_boxes.h"
#include "tests/pradel_e2e_support.h"
#include "tests/programs_e2e_support.h"
#include "tests/x_session.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/client_session.h"

namespace {

namespace fs = std::filesystem;
using xtest::TBoxWatch;
using xtest::TXEnvironment;

const auto* const g_x = ::testing::AddGlobalTestEnvironment(new TXEnvironment("programs_x_tests"));

// The request that adds an alias.
constexpr uint32_t kAddAliasRequest = 0x104;

class ProgramsX : public e2e::ProgramsE2E {
 protected:
  void SetUp() override {
    X_TEST_OR_SKIP();
    ProgramsE2E::SetUp();
    // The windows and boxes on the desktop, not headless.
    forms::SetFormsFace(&TXEnvironment::Face());
    forms::SetMessageBoxService(&TXEnvironment::Face());
    bde::Session().RemoveAllPasswords();
  }
  void TearDown() override {
    if (!TXEnvironment::Available()) return;
    hooks_.onRequest = nullptr;
    pradel_.reset();
    vasko_.reset();
    bde::Session().RemoveAllPasswords();
    ProgramsE2E::TearDown();
  }

  template <class W = QWidget>
  W& Widget(const forms::TControl& control) {
    QWidget* widget = TXEnvironment::Face().WidgetOf(control);
    EXPECT_NE(widget, nullptr) << control.Name();
    return *qobject_cast<W*>(widget);
  }
  // Shows a form of the program as its own window and waits for the desktop to make it active.
  template <class T>
  T& Open(std::unique_ptr<T>& form) {
    form.reset(forms::NewForm<T>(nullptr));
    form->Show();
    EXPECT_TRUE(xtest::WaitUntilActive(Widget(*form)));
    return *form;
  }
  // Runs Qt until the boxes shown so far are answered and gone, and a moment more, in which no
  // further box may come.
  static void AnsweredAndQuiet(TBoxWatch& boxes, int expected) {
    EXPECT_TRUE(xtest::RunUntil([&] { return boxes.Count() >= expected && boxes.Open() == 0; }));
    xtest::Settle(300);
    EXPECT_EQ(boxes.Count(), expected);
  }
  // Vasko's product directory on drive C:.
  fs::path Product(const char* directory) {
    const fs::path root = driveC_.path() / "BREVANT" / directory;
    fs::create_directories(root / "GERAIS" / "EMP001" / "ANO1999");
    return root;
  }
  // Pradel's accounting product with a Paradox table of 370 records in GERAIS and its template.
  fs::path PradelProduct() {
    SeedAliases(pradel_e2e::StagingAlias(driveC_.path()));
    const fs::path root = driveC_.path() / "BREVANT" / "CONTABIL";
    pradel_e2e::WriteEngineSettings(clientConfig_.path(), "C:\\BREVANT\\CONTABIL");
    pradel_e2e::PlaceFixture("db", "AREACODES.DB", root / "GERAIS" / "AREACODES.DB");
    return root;
  }
  void PradelTemplates(const fs::path& root) {
    pradel_e2e::MirrorTemplate(driveC_.path(), "AREACODES", root / "GERAIS" / "AREACODES.DB",
                               root);
  }
  // Chooses the accounting product and TCP/IP in Pradel's window with the mouse and keyboard.
  void ChooseAccounting(pradel::TfrmConvert& form) {
    xtest::Click(Widget(*form.rbContabil));
    ASSERT_TRUE(xtest::RunUntil([&] { return form.ProductCode() == "ZWN"; }));
    form.comboProtocol->SetFocus();
    xtest::Key("Down");
    ASSERT_TRUE(xtest::RunUntil([&] { return form.comboProtocol->ItemIndex() == 1; }));
  }
  int Records(const std::string& alias, const std::string& table) {
    ze::TzeTable target;
    target.SetSessionName(ze::kAutomaticName);
    target.SetDatabaseName(alias);
    target.SetTableName(table);
    target.Open();
    int count = 0;
    for (target.First(); !target.Eof(); target.Next()) ++count;
    return count;
  }

  void PradelClosedDuringARun(bool byButton, const std::string& address);

  std::unique_ptr<vasko::TForm1> vasko_;
  std::unique_ptr<pradel::TfrmConvert> pradel_;
};

// ----- Vasko

TEST_F(ProgramsX, VaskoAMissingDirectoryAndATypedProtocolEachShowOneBox) {
  auto server = Start("127.77.81.1");
  vasko::TForm1& form = Open(vasko_);
  xtest::ShotWithFrame(Widget(form), "vasko_window.png");

  // No C:\BREVANT\LFISCAL.
  TBoxWatch boxes;
  xtest::Click(Widget(*form.BitBtn1));
  AnsweredAndQuiet(boxes, 1);
  EXPECT_EQ(boxes.Boxes()[0].text, QString::fromUtf8("Diretório não existe!"));
  EXPECT_TRUE(form.BitBtn1->Enabled());
  EXPECT_FALSE(form.StatusBar1->Visible());

  // A protocol typed rather than chosen.
  auto& protocol = Widget<QComboBox>(*form.cboProtocol);
  xtest::Click(*protocol.lineEdit());
  xtest::Key("ctrl+a");
  xtest::Type("IPX/SPX e mais");
  ASSERT_TRUE(xtest::RunUntil([&] { return form.cboProtocol->Text() == "IPX/SPX e mais"; }));
  xtest::Click(Widget(*form.BitBtn1));
  AnsweredAndQuiet(boxes, 2);
  EXPECT_EQ(boxes.Boxes()[1].text, QString::fromUtf8("Protocolo Inválido !"));

  // The window goes on: a product that exists, TCP/IP, and the aliases come.
  Product("CONTABIL");
  xtest::Click(*protocol.lineEdit());
  xtest::Key("ctrl+a");
  xtest::Type("TCP/IP");
  ASSERT_TRUE(xtest::RunUntil([&] { return form.cboProtocol->Text() == "TCP/IP"; }));
  form.Sistema->SetFocus();
  xtest::Key("Down");  // Tarvo Contábil
  ASSERT_TRUE(xtest::RunUntil([&] { return form.Sistema->ItemIndex() == 1; }));
  xtest::Click(Widget(*form.BitBtn1));
  AnsweredAndQuiet(boxes, 3);
  EXPECT_EQ(boxes.Boxes()[2].text, QString::fromUtf8("Operação concluída com sucesso!"));
  EXPECT_EQ(ServerAliases().count("ZWN_GERAIS_EMP001_ANO1999"), 1u);
}

TEST_F(ProgramsX, VaskoACancelledLoginShowsOneBoxAndTheWindowGoesOn) {
  auto server = Start("127.77.81.2");
  Product("LFISCAL");
  ze::SetLoginPreset("", "");  // the server refuses the empty first login: its dialog asks
  vasko::TForm1& form = Open(vasko_);
  form.cboProtocol->SetItemIndex(1);
  bool cancelled = false;
  xtest::WhenActive("ZovadEzare Server Login", [&](QWidget& dialog) {
    QPushButton* cancel = xtest::ButtonOf(dialog, "Cancel");
    ASSERT_NE(cancel, nullptr);
    cancelled = true;
    xtest::Click(*cancel);
  });
  TBoxWatch boxes;
  xtest::Click(Widget(*form.BitBtn1));
  AnsweredAndQuiet(boxes, 1);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(form.BitBtn1->Enabled());
  // The window goes on: logged in this time, the run goes through.
  ze::SetLoginPreset(kUser, kPassword);
  xtest::Click(Widget(*form.BitBtn1));
  AnsweredAndQuiet(boxes, 2);
  EXPECT_EQ(boxes.Boxes()[1].text, QString::fromUtf8("Operação concluída com sucesso!"));
  EXPECT_EQ(ServerAliases().count("ZRB_GERAIS_EMP001"), 1u);
}

TEST_F(ProgramsX, VaskoClosedThroughTheWindowManagerDuringARunClosesWhenTheRunIsOver) {
  auto server = Start("127.77.81.3");
  Product("LFISCAL");
  vasko::TForm1& form = Open(vasko_);
  form.cboProtocol->SetItemIndex(1);
  bool asked = false;
  hooks_.onRequest = [&](uint32_t msgId) {
    if (asked || msgId != kAddAliasRequest) return;
    asked = true;
    xtest::CloseThroughWindowManager(Widget(form));
  };
  TBoxWatch boxes;
  xtest::Click(Widget(*form.BitBtn1));
  ASSERT_TRUE(xtest::RunUntil([&] { return !form.Visible(); }));
  EXPECT_TRUE(asked);
  // The run went to its end first: every alias, and its box.
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(ServerAliases().count("ZRB_GERAIS_EMP001_ANO1999"), 1u);
  EXPECT_FALSE(Widget(form).isVisible());
}

TEST_F(ProgramsX, VaskoTabGoesTheWayTheEyeDoes) {
  vasko::TForm1& form = Open(vasko_);
  form.cboProtocol->SetFocus();
  std::vector<std::string> stops;
  for (int i = 0; i < 4; ++i) {
    const forms::TWinControl* before = form.ActiveControl();
    xtest::Key("Tab");
    xtest::RunUntil([&] { return form.ActiveControl() != before; }, 2000);
    stops.push_back(form.ActiveControl()->Name());
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"sDrive", "Sistema", "BitBtn1", "cboProtocol"}));
  // The caption fits the title bar: the window is wide enough for it.
  QWidget& window = Widget(form);
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GT(window.width(), QFontMetrics(bold).horizontalAdvance(window.windowTitle()));
}

// ----- Pradel

TEST_F(ProgramsX, PradelABlankCompanyShowsOneBoxAndTheWindowGoesOn) {
  auto server = Start("127.77.81.4");
  fs::create_directories(PradelProduct() / "GERAIS");
  pradel::TfrmConvert& form = Open(pradel_);
  ChooseAccounting(form);
  xtest::ShotWithFrame(Widget(form), "pradel_window.png");
  // The first company erased with the keyboard.
  xtest::Click(Widget(*form.startEmp));
  xtest::Key("End");
  xtest::Key("BackSpace BackSpace BackSpace");
  ASSERT_TRUE(xtest::RunUntil([&] { return form.startEmp->Text().find_first_not_of(' ') ==
                                           std::string::npos; }));
  TBoxWatch boxes;
  xtest::Click(Widget(*form.btnStart));
  AnsweredAndQuiet(boxes, 1);
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(form.btnStart->Enabled());
  EXPECT_TRUE(form.gbDirectory->Enabled());
  // The window goes on: with a company, the run goes through.
  form.startEmp->SetFocus();
  xtest::Type("001");
  ASSERT_TRUE(xtest::RunUntil([&] { return form.startEmp->Text() == "001"; }));
  PradelTemplates(driveC_.path() / "BREVANT" / "CONTABIL");
  xtest::Click(Widget(*form.btnStart));
  ASSERT_TRUE(xtest::RunUntil([&] { return !form.Running() && form.btnStart->Enabled(); }));
  xtest::Settle(300);
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(Records("ZWN_GERAIS", "AREACODES"), 370);
  // The file bar ended full.
  auto& bar = Widget<QProgressBar>(*form.ProgressBar);
  EXPECT_EQ(bar.value(), bar.maximum());
}

TEST_F(ProgramsX, PradelADamagedValueShowsOneBoxAtTheEndOfTheRun) {
  auto server = Start("127.77.81.5");
  const fs::path root = PradelProduct();
  fs::remove(root / "GERAIS" / "AREACODES.DB");
  const fs::path dates =
      pradel_e2e::PlaceFixture("fields", "date4.db", root / "GERAIS" / "DATAS.DB");
  fs::permissions(dates, fs::perms::owner_write, fs::perm_options::add);
  bde::testing::Poke(dates, 0x806, {0xFF, 0xFF, 0xFF, 0xFF});  // record 1's DATE
  pradel_e2e::MirrorTemplate(driveC_.path(), "DATAS", dates, root);
  pradel::TfrmConvert& form = Open(pradel_);
  ChooseAccounting(form);
  TBoxWatch boxes;
  xtest::Click(Widget(*form.btnStart));
  AnsweredAndQuiet(boxes, 1);
  EXPECT_TRUE(boxes.Boxes()[0].text.contains("DATE")) << boxes.Boxes()[0].text.toStdString();
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(form.btnStart->Enabled());
}

TEST_F(ProgramsX, PradelsEngineFailureShowsOneBoxAndTheProgramEnds) {
  std::ofstream(clientConfig_.path() / "bde.ini") << "[Engine]\nStartupFails=1\n";
  TBoxWatch boxes;
  EXPECT_EQ(pradel::RunPradel(), pradel::kEngineStartupFailedExitCode);
  xtest::Settle(300);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Boxes()[0].text,
            QString::fromUtf8("Falha na inicialização do BDE ( Borland Database Engine ) !"));
  EXPECT_EQ(boxes.Open(), 0);
}

// Fechar clicked, or the window manager's close, while the records are copied.
void ProgramsX::PradelClosedDuringARun(bool byButton, const std::string& address) {
  auto server = Start(address);
  const fs::path root = PradelProduct();
  PradelTemplates(root);
  pradel::TfrmConvert& form = Open(pradel_);
  ChooseAccounting(form);
  bool asked = false;
  bool showsFileName = false;
  hooks_.onRequest = [&](uint32_t) {
    if (asked || !form.LabelDados->Visible()) return;
    asked = true;
    showsFileName = Widget<QLabel>(*form.LabelConvert).text().endsWith("AREACODES.DB");
    if (byButton)
      xtest::Click(Widget(*form.BitBtn2));
    else
      xtest::CloseThroughWindowManager(Widget(form));
  };
  TBoxWatch boxes;
  xtest::Click(Widget(*form.btnStart));
  ASSERT_TRUE(xtest::RunUntil([&] { return !form.Visible(); }));
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(asked);
  EXPECT_TRUE(showsFileName);
  EXPECT_FALSE(form.Running());
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(Records("ZWN_GERAIS", "AREACODES"), 370);  // the run went to its end first
}

TEST_F(ProgramsX, PradelsFecharDuringARunClosesTheWindowWhenTheRunIsOver) {
  PradelClosedDuringARun(true, "127.77.81.6");
}

TEST_F(ProgramsX, PradelClosedThroughTheWindowManagerDuringARunClosesWhenTheRunIsOver) {
  PradelClosedDuringARun(false, "127.77.81.7");
}

TEST_F(ProgramsX, PradelTabGoesTheWayTheEyeDoesAndItsLabelsFit) {
  pradel::TfrmConvert& form = Open(pradel_);
  form.editDirFull->SetFocus();
  std::vector<std::string> stops;
  for (int i = 0; i < 6; ++i) {
    const forms::TWinControl* before = form.ActiveControl();
    xtest::Key("Tab");
    xtest::RunUntil([&] { return form.ActiveControl() != before; }, 2000);
    stops.push_back(form.ActiveControl()->Name());
  }
  // Before a product is chosen Iniciar is disabled; the product buttons are one stop.
  EXPECT_EQ(stops, (std::vector<std::string>{"startEmp", "endEmp", "comboProtocol", "BitBtn2",
                                             "rbZpdq", "editDirFull"}));
  // The arrows move among the products and choose what they reach.
  form.rbZpdq->SetFocus();
  xtest::Key("Down");
  ASSERT_TRUE(xtest::RunUntil([&] { return form.ProductCode() == "ZRB"; }));
  EXPECT_TRUE(form.btnStart->Enabled());
  // "Protocolo :" ends before its box begins.
  EXPECT_LT(Widget(*form.Label3).geometry().right(), Widget(*form.comboProtocol).x());
}

}  // namespace
