// The windows of Pradel and Vasko on Qt (offscreen when there is no display): each is shown and
// saved as a PNG screenshot into the build directory; Pradel's engine failure shows its box on
// Qt and ends the program with a failure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "alias_builder/alias_form.h"
#include "bde_converter/convert_form.h"
#include "bde_converter/pradel_program.h"
#include "platform/bde/engine.h"
#include "platform/forms/application.h"
#include "platform/forms/qt/qt_face.h"
#include "platform/forms/qt/qt_testing.h"
#include "platform/testing/test_support.h"
#include "zeclient/components/component_lookups.h"

namespace {

namespace fs = std::filesystem;

using QtEnvironment = forms::qt::TQtTestEnvironment;

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment("programs_qt_tests"));

// Lets Qt lay out and paint what is pending.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Saves the window of a shown form and returns the image read back from the file.
QImage Screenshot(const forms::TCustomForm& form, const char* fileName) {
  const QPixmap shot = QtEnvironment::Face().WidgetOf(form)->grab();
  const fs::path file = fs::path(ZE_BINARY_DIR) / fileName;
  fs::remove(file);
  EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  return QImage(QString::fromStdString(file.string()));
}

class ProgramsQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << drive_.str() << "\n";
  }
  void TearDown() override { forms::Application().Reset(); }

  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
};

TEST_F(ProgramsQtTest, PradelsWindowWithAProductChosen) {
  std::ofstream(config_.path() / "bde.ini") << "[Aliases]\nZWN=C:\\BREVANT\\CONTABIL\n";
  ze::TzeZedbUnit components;
  std::unique_ptr<pradel::TfrmConvert> form(forms::NewForm<pradel::TfrmConvert>(nullptr));
  form->Show();
  Settle();
  auto* contabil = QtEnvironment::Face().WidgetOf(*form->rbContabil);
  ASSERT_NE(contabil, nullptr);
  QMetaObject::invokeMethod(contabil, "click");
  Settle();
  EXPECT_EQ(form->ProductCode(), "ZWN");
  auto* directory = qobject_cast<QLineEdit*>(QtEnvironment::Face().WidgetOf(*form->editDirFull));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->text(), QString("C:\\BREVANT\\CONTABIL"));
  EXPECT_TRUE(QtEnvironment::Face().WidgetOf(*form->btnStart)->isEnabled());
  EXPECT_EQ(QtEnvironment::Face().WidgetOf(*form)->windowTitle(),
            QString::fromUtf8("BREVANTIS - Conversor BDE para ZOVADEZARE Versão 1.01"));
  EXPECT_EQ(Screenshot(*form, "pradel_window_offscreen.png").size(),
            QSize(QtEnvironment::Face().ScaleX(503), QtEnvironment::Face().ScaleY(212)));
  form->Hide();
}

TEST_F(ProgramsQtTest, VaskosWindow) {
  ze::TzeZedbUnit components;
  std::unique_ptr<vasko::TForm1> form(forms::NewForm<vasko::TForm1>(nullptr));
  form->Show();
  Settle();
  EXPECT_EQ(QtEnvironment::Face().WidgetOf(*form)->windowTitle(),
            QString::fromUtf8("Brevantis - Construtor de Alias  Versão 1.00"));
  auto* drive = qobject_cast<QLineEdit*>(QtEnvironment::Face().WidgetOf(*form->sDrive));
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->text(), QString("C:"));
  EXPECT_EQ(drive->maxLength(), 2);
  const QImage shot = Screenshot(*form, "vasko_window_offscreen.png");
  // The window is as tall as the design scaled to the desktop's font, and at least as wide: its
  // caption fits.
  EXPECT_EQ(shot.height(), QtEnvironment::Face().ScaleY(form->ClientHeight()));
  EXPECT_GE(shot.width(), QtEnvironment::Face().ScaleX(form->ClientWidth()));
  form->Hide();
}

TEST_F(ProgramsQtTest, PradelsEngineFailureShowsItsBoxAndEndsWithAFailure) {
  std::ofstream(config_.path() / "bde.ini") << "[Engine]\nStartupFails=1\n";
  // Answers the box once it comes up; stops looking when the test is over.
  struct Watch {
    QString text;
    bool answered = false;
    bool over = false;
  };
  auto watch = std::make_shared<Watch>();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [watch, poll] {
    if (watch->over) {
      *poll = nullptr;
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      watch->text = box->text();
      watch->answered = true;
      box->button(QMessageBox::Ok)->click();
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(5, [poll] {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll] {
    if (*poll) (*poll)();
  });
  EXPECT_EQ(pradel::RunPradel(), pradel::kEngineStartupFailedExitCode);
  watch->over = true;
  EXPECT_TRUE(watch->answered);
  EXPECT_EQ(watch->text,
            QString::fromUtf8("Falha na inicialização do BDE ( Borland Database Engine ) !"));
  EXPECT_EQ(forms::Application().MainForm(), nullptr);
}

}  // namespace
