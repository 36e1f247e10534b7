// Windows on a real X server for tests: Xvfb on a display no one else uses, with the openbox window
// manager on it, started by the test program before its first test and stopped after its last (or
// with the program, however it ends). The Qt face runs on the xcb platform there, so windows are
// framed, placed and activated by a window manager and take the focus as on a desktop, and the
// tests act through the X server's own input (xdotool's XTEST events): real clicks, keys, and the
// window manager's close.
//
//   const auto* const g_x = ::testing::AddGlobalTestEnvironment(new xtest::TXEnvironment("..."));
//   TEST(...) { X_TEST_OR_SKIP(); ... xtest::Click(*widget); ... }
//
// Without Xvfb, openbox or xdotool the tests are skipped (the offscreen tests cover what they can);
// with ZE_REQUIRE_X_SERVER=1 in the environment (as ./run test sets it) that is a failure instead.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/qt/qt_face.h"

class QImage;
class QMessageBox;
class QPushButton;
class QWidget;

namespace xtest {

// Xvfb and the window manager.
class TXServer {
 public:
  TXServer() = default;
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  // False, with the reason, when the server or the window manager cannot be started.
  bool Start(std::string& why);
  void Stop();
  // ":N"
  const std::string& Display() const { return display_; }

 private:
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::string managerReady_;
};

// One X server, window manager and Qt face for the whole test program. `language`, when given
// (e.g. "pt_BR"), is the desktop's language.
class TXEnvironment : public ::testing::Environment {
 public:
  explicit TXEnvironment(std::string programName, std::string language = "");
  void SetUp() override;
  void TearDown() override;

  static bool Available() { return available_; }
  static const std::string& WhyNot() { return whyNot_; }
  static forms::qt::TQtFace& Face() { return *face_; }

 private:
  static inline bool available_ = false;
  static inline std::string whyNot_;
  static inline std::unique_ptr<forms::qt::TQtFace> face_;
  TXServer server_;
  std::string name_;
  std::string language_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
};

#define X_TEST_OR_SKIP()                                                              \
  do {                                                                                \
    if (!::xtest::TXEnvironment::Available()) GTEST_SKIP() << ::xtest::TXEnvironment::WhyNot(); \
  } while (false)

// Runs Qt's loop until `done` holds; false when `limitMs` passes first.
bool RunUntil(const std::function<bool()>& done, int limitMs = 20000);
// Lets Qt do what it has pending for a moment.
void Settle(int ms = 50);

// ----- Real input through the X server.
// Waits until the widget's window is shown, placed and active, as a user would before acting.
bool WaitUntilActive(QWidget& widget);
// Clicks the middle of a widget (or a point of it) with the left button.
void Click(QWidget& widget);
void ClickAt(QWidget& widget, int x, int y);
// Presses keys as xdotool names them ("Tab", "shift+Tab", "Down", "alt+F4", "Return"), one
// after another when separated by blanks.
void Key(const std::string& keys);
// Types text on the keyboard.
void Type(const std::string& text);
// Asks the window manager to close the window, as its close button or Alt+F4 does; the request
// names the window, whichever window is active when the window manager gets to it.
void CloseThroughWindowManager(QWidget& window);

// Every message box shown while it lives, answered by a click on one of its buttons once the box
// is up and active: the button with `answer`'s text (Qt's shown text, mnemonics removed), else the
// box's default button. A box stays counted after it is gone.
class TBoxWatch : public QObject {
 public:
  struct Shown {
    QString title;
    QString text;
    QStringList buttons;  // as shown, mnemonics removed
  };

  explicit TBoxWatch(QString answer = QString());
  ~TBoxWatch() override;

  const std::vector<Shown>& Boxes() const { return boxes_; }
  int Count() const { return static_cast<int>(boxes_.size()); }
  // Boxes still open.
  int Open() const;
  void SetAnswer(QString answer) { answer_ = std::move(answer); }
  // Leaves boxes up until Answer is called.
  void Hold(bool hold) { hold_ = hold; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();

  QString answer_;
  bool hold_ = false;
  std::vector<Shown> boxes_;
  std::vector<QPointer<QMessageBox>> open_;
  std::vector<QPointer<QMessageBox>> clicked_;
  QTimer poll_;
};

// The text of a button as shown, without its mnemonic mark.
QString ShownText(const QString& text);
// The push button of a window that shows this text (mnemonic removed); none when there is none.
QPushButton* ButtonOf(QWidget& window, const QString& shownText);
// Once a window with this title is up and active, hands it to `act` (once).
void WhenActive(const QString& title, std::function<void(QWidget&)> act);
// Saves a picture of the window with the window manager's frame around it, as the screen shows
// it, into the build directory; returns the picture.
QImage ShotWithFrame(QWidget& window, const std::string& fileName);

}  // namespace xtest
