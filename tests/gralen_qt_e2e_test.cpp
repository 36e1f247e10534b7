// Gralen's window on Qt (offscreen when there is no display) against the stand-in server: its
// widgets as the user sees them with the lists filled, the server panel over them, the progress
// label painted while a run waits for the server, and a screenshot of each into the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <set>

#include "platform/forms/forms_face.h"
#include "platform/forms/qt/qt_face.h"
#include "tests/gralen_e2e_support.h"

namespace {

namespace fs = std::filesystem;
using gralen_e2e::GralenE2E;
using gralen_e2e::TDosTable;

// One QApplication and one Qt face for the whole program.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    face_ = std::make_unique<forms::qt::TQtFace>(argc_, argv_);
  }
  void TearDown() override {
    forms::Application().Reset();
    face_.reset();
  }
  static forms::qt::TQtFace& Face() { return *face_; }

 private:
  static inline std::unique_ptr<forms::qt::TQtFace> face_;
  int argc_ = 1;
  char name_[24] = "gralen_qt_e2e_tests";
  char* argv_[2] = {name_, nullptr};
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Lets Qt do what it has pending.
void SettleQt() {
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

class GralenQtE2E : public GralenE2E {
 protected:
  void SetUp() override {
    GralenE2E::SetUp();
    // The fixture's headless face stands aside for Qt's; its boxes stay headless, since a box
    // on an offscreen desktop has no one to answer it.
    forms::SetFormsFace(&QtEnvironment::Face());
  }

  template <class W>
  W& WidgetOf(const forms::TControl& control) {
    QWidget* widget = QtEnvironment::Face().WidgetOf(control);
    EXPECT_NE(widget, nullptr) << control.Name();
    auto* typed = qobject_cast<W*>(widget);
    EXPECT_NE(typed, nullptr) << control.Name();
    return *typed;
  }
  // A screenshot of the main window in the build folder; the image as it was saved.
  QImage Screenshot(const std::string& name) {
    SettleQt();
    const fs::path file = fs::path(ZE_BINARY_DIR) / name;
    fs::remove(file);
    const QPixmap shot = QtEnvironment::Face().WidgetOf(Main())->grab();
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
    return QImage(QString::fromStdString(file.string()));
  }

  void MakeBooks() {
    WriteDosTable("C:\\LFISCAL\\MENSAL\\LFEM.DBF",
                  {{{"CODEM", 'C', 3}, {"NOMEE", 'C', 30}},
                   {{"001", "FISCAL DO SERTÃO"}, {"002", "OUTRA"}}});
    fs::create_directories(Host("C:\\LFISCAL\\MENSAL\\EMP001"));
    fs::create_directories(Host("C:\\LFISCAL\\MENSAL\\EMP002"));
    const std::vector<dbf::testing::FieldSpec> people = {
        {"CODFO", 'C', 5}, {"NOMEF", 'C', 30}, {"NICGC", 'C', 18},
        {"NIEST", 'C', 15}, {"SIGLA", 'C', 2}, {"MICRO", 'C', 1}};
    TDosTable customers{people, {}};
    for (int i = 0; i < 40; ++i) customers.rows.push_back({"", "CLIENTE " + std::to_string(i)});
    WriteDosTable("C:\\LFISCAL\\MENSAL\\EMP001\\LFCL001.DBF", customers);
    AddAlias("ZRB_GERAIS", "C:\\BREVANT\\LFISCAL\\GERAIS");
    AddAlias("ZRB_GERAIS_EMP001", "C:\\BREVANT\\LFISCAL\\GERAIS\\EMP001");
  }
};

TEST_F(GralenQtE2E, TheMainWindowAndItsServerPanelOnScreen) {
  MakeBooks();
  StartServer("127.78.3.1");
  CreateTargets("ZRB_GERAIS", "", {"LFEMP"});
  Insert("ZRB_GERAIS", "LFEMP", {{{"EM_CODIGO", "001"}, {"EM_NOME", "FISCAL DO SERTÃO"}}});
  WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() + "\nPROTOCOLO=1\n[CONFIG]\nSISTEMA=ZRB\n");
  StartGralen();

  EXPECT_EQ(QtEnvironment::Face().WidgetOf(Main())->windowTitle(),
            QString("Conversor Brevantis - v2.0 Client/Server"));
  auto& origem = WidgetOf<QComboBox>(*Main().cbOrigem);
  ASSERT_EQ(origem.count(), 2);
  EXPECT_EQ(origem.itemText(0), QString::fromUtf8("001 - FISCAL DO SERTÃO"));
  EXPECT_EQ(WidgetOf<QComboBox>(*Main().cbSistema).currentText(), QString("ZRB - TARVO FISCAL"));
  EXPECT_EQ(WidgetOf<QComboBox>(*Main().cbDestino).currentText(),
            QString::fromUtf8("001 - FISCAL DO SERTÃO"));
  EXPECT_TRUE(WidgetOf<QPushButton>(*Main().btIniciar).isVisible());
  EXPECT_FALSE(WidgetOf<QPushButton>(*Main().btConfirmaServer).isVisible());
  const QImage main = Screenshot("gralen_main_window_offscreen.png");
  EXPECT_EQ(main.size(), QSize(QtEnvironment::Face().ScaleX(Main().ClientWidth()),
                               QtEnvironment::Face().ScaleY(Main().ClientHeight())));

  // The server panel lies over the lists; its confirmation covers the close button.
  ASSERT_TRUE(Main().btConfig->UserClick());
  EXPECT_TRUE(WidgetOf<QPushButton>(*Main().btConfirmaServer).isVisible());
  EXPECT_FALSE(WidgetOf<QPushButton>(*Main().btIniciar).isVisible());
  EXPECT_EQ(WidgetOf<QComboBox>(*Main().cbProtocolo).currentText(), QString("TCP/IP"));
  EXPECT_EQ(WidgetOf<QComboBox>(*Main().cbServidor).currentText(),
            QString::fromStdString(ServerText()));
  const QImage panel = Screenshot("gralen_server_panel_offscreen.png");
  EXPECT_EQ(panel.size(), main.size());
  EXPECT_NE(panel, main);
  ASSERT_TRUE(Main().btConfirmaServer->UserClick());
  Main().Hide();
}

TEST_F(GralenQtE2E, TheProgressIsPaintedWhileARunWaitsForTheServer) {
  MakeBooks();
  StartServer("127.78.3.2");
  CreateTargets("ZRB_GERAIS", "", {"LFEMP"});
  Insert("ZRB_GERAIS", "LFEMP", {{{"EM_CODIGO", "001"}, {"EM_NOME", "FISCAL DO SERTÃO"}}});
  CreateTargets("ZRB_GERAIS_EMP001", "001", {"LFCLI"});
  WriteConfigIni("[SERVER]\nSERVERNAME=" + ServerText() + "\nPROTOCOLO=1\n[CONFIG]\nSISTEMA=ZRB\n");
  const gralen::TGralenWindows windows = StartGralen();
  for (int box = 0; box < gralen::kFiscalJobCount; ++box)
    windows.fiscal->CheckBox(box)->SetChecked(box == 2);  // the customers only

  // What the label's widget shows, looked at each time the run waits for the server.
  std::set<std::string> shown;
  std::set<int> gauge;
  hooks_.onRequest = [&](uint32_t) {
    if (!Main().Busy()) return;
    shown.insert(WidgetOf<QLabel>(*Main().lbProgresso).text().toStdString());
    gauge.insert(Main().Progresso->PercentDone());
  };
  boxes_.ScriptAnswers({forms::mrYes});
  ASSERT_TRUE(Main().btIniciar->UserClick());
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(shown.count("Convertendo Cadastro e Clientes...")) << shown.size();
  EXPECT_GT(gauge.size(), 2u);
  EXPECT_EQ(Rows("ZRB_GERAIS_EMP001", "LFCLI001").size(), 40u);
  SettleQt();
  EXPECT_EQ(WidgetOf<QLabel>(*Main().lbProgresso).text(), QString());
  Main().Hide();
}

}  // namespace
