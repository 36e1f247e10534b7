// Xvfb, the window manager, real input and a watch on message boxes (see x_session.h).
#include "tests/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/forms/application.h"
#include "platform/forms/qt/qt_testing.h"

namespace xtest {
namespace {

namespace fs = std::filesystem;

constexpr int kStartLimitMs = 15000;
constexpr int kStopLimitMs = 5000;
// Display numbers are tried from a point that depends on the process, clear of the desktops'
// usual :0 and :1.
constexpr int kFirstDisplay = 100;
constexpr int kDisplaySpread = 800;
constexpr int kDisplayAttempts = 50;
// More boxes than any test expects.
constexpr int kStormBoxes = 20;

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string rest = path;
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t end = rest.find(':', start);
    const std::string dir = rest.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Starts a program that dies with this one; what it prints goes nowhere.
pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  for (int fd = 3; fd < 1024; ++fd) {
    ::close(fd);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

void StopChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopLimitMs);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid = -1;
}

// Whether an X server listens on the abstract socket of display `number`.
bool Listening(int number) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return listening;
}

// Whether the lock file of display `number` names `server`: Xvfb takes it before it listens, so a
// display that answers is this program's own only when its lock names this program's Xvfb. In the
// machine's network another test's X server on the same number would answer as well.
bool LockedBy(int number, pid_t server) {
  std::FILE* lock = std::fopen(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), "r");
  if (lock == nullptr) return false;
  long pid = 0;
  const bool read = std::fscanf(lock, "%ld", &pid) == 1;
  std::fclose(lock);
  return read && pid == static_cast<long>(server);
}

// Runs xdotool with these arguments and waits for it.
void XDoTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t child = Spawn(all);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  EXPECT_TRUE(child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << args.front();
}

}  // namespace

// ----- TXServer

TXServer::~TXServer() { Stop(); }

bool TXServer::Start(std::string& why) {
  for (const char* program : {"Xvfb", "openbox", "xdotool"}) {
    if (!OnPath(program)) {
      why = std::string("no X server for the window tests: ") + program + " is not installed";
      return false;
    }
  }
  // A display number no other X server of this machine holds: Xvfb refuses one whose lock file
  // a live server has, and the next is tried. The server listens only on its abstract socket,
  // so it leaves no socket file behind, and a test in a network namespace of its own reaches
  // only its own server.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  const int first = kFirstDisplay + static_cast<int>(::getpid() % kDisplaySpread);
  for (int attempt = 0; attempt < kDisplayAttempts && display_.empty(); ++attempt) {
    const int number = first + attempt;
    server_ = Spawn({"Xvfb", ":" + std::to_string(number), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-nolisten", "unix", "-noreset"});
    while (server_ > 0) {
      if (::waitpid(server_, nullptr, WNOHANG) != 0) {
        server_ = -1;  // that number is taken: the next one
        break;
      }
      if (Listening(number) && LockedBy(number, server_)) {
        display_ = ":" + std::to_string(number);
        break;
      }
      if (std::chrono::steady_clock::now() > limit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (std::chrono::steady_clock::now() > limit) break;
  }
  if (display_.empty()) {
    why = "Xvfb did not start";
    Stop();
    return false;
  }
  ::setenv("DISPLAY", display_.c_str(), 1);

  // The window manager says it is ready by running its start-up command.
  managerReady_ = (fs::temp_directory_path() /
                   ("ze-openbox-ready-" + std::to_string(::getpid()) + display_))
                      .string();
  fs::remove(managerReady_);
  manager_ = Spawn({"openbox", "--sm-disable", "--startup", "touch " + managerReady_});
  while (!fs::exists(managerReady_)) {
    if (std::chrono::steady_clock::now() > limit || ::waitpid(manager_, nullptr, WNOHANG) != 0) {
      why = "openbox did not start on " + display_;
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TXServer::Stop() {
  StopChild(manager_);
  StopChild(server_);
  if (!managerReady_.empty()) {
    std::error_code ignored;
    fs::remove(managerReady_, ignored);
    managerReady_.clear();
  }
}

// ----- TXEnvironment

TXEnvironment::TXEnvironment(std::string programName, std::string language)
    : name_(std::move(programName)), language_(std::move(language)) {
  argv_[0] = name_.data();
}

void TXEnvironment::SetUp() {
  available_ = server_.Start(whyNot_);
  if (!available_) {
    const char* required = std::getenv("ZE_REQUIRE_X_SERVER");
    if (required != nullptr && std::strcmp(required, "1") == 0) ADD_FAILURE() << whyNot_;
    return;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (!language_.empty()) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", (language_ + ".UTF-8").c_str(), 1);
    ::setenv("LANGUAGE", language_.c_str(), 1);
  }
  face_ = std::make_unique<forms::qt::TQtFace>(argc_, argv_);
}

void TXEnvironment::TearDown() {
  if (face_) {
    forms::Application().Reset();
    face_.reset();
  }
  server_.Stop();
  available_ = false;
}

// ----- Waiting and input

bool RunUntil(const std::function<bool()>& done, int limitMs) {
  return forms::qt::RunQtUntil(done, limitMs);
}

void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool WaitUntilActive(QWidget& widget) {
  QPointer<QWidget> guard(&widget);
  return RunUntil([&] {
    if (!guard) return true;
    QWidget* window = guard->window();
    return window->isVisible() && window->windowHandle() != nullptr &&
           window->windowHandle()->isExposed() && window->isActiveWindow();
  });
}

void ClickAt(QWidget& widget, int x, int y) {
  const QPoint at = widget.mapToGlobal(QPoint(x, y));
  XDoTool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
}

void Click(QWidget& widget) { ClickAt(widget, widget.width() / 2, widget.height() / 2); }

void Key(const std::string& keys) {
  std::vector<std::string> args = {"key", "--delay", "30"};
  size_t start = 0;
  while (start < keys.size()) {
    const size_t end = keys.find(' ', start);
    args.push_back(keys.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  XDoTool(args);
}

void Type(const std::string& text) { XDoTool({"type", "--delay", "20", text}); }

void CloseThroughWindowManager(QWidget& window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* connection = x11->connection();
  const char name[] = "_NET_CLOSE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = static_cast<xcb_window_t>(window.window()->winId());
  request.type = atom->atom;
  request.data.data32[0] = XCB_CURRENT_TIME;
  request.data.data32[1] = 2;  // from a pager: the user's own wish
  std::free(atom);
  const xcb_window_t root = x11->connection() != nullptr
                                ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root
                                : 0;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(connection);
}

QString ShownText(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

QPushButton* ButtonOf(QWidget& window, const QString& shownText) {
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->isVisible() && ShownText(button->text()) == shownText) return button;
  }
  return nullptr;
}

void WhenActive(const QString& title, std::function<void(QWidget&)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [poll, title, act] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->windowTitle() == title && window->isActiveWindow()) {
        // Letting go of this function frees what it holds: `act` is kept apart first.
        const std::function<void(QWidget&)> once = act;
        *poll = nullptr;
        once(*window);
        return;
      }
    }
    QTimer::singleShot(20, [poll] {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll] {
    if (*poll) (*poll)();
  });
}

QImage ShotWithFrame(QWidget& window, const std::string& fileName) {
  Settle(200);
  const QRect frame = window.frameGeometry();
  const QPixmap shot =
      window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const fs::path file = fs::path(ZE_BINARY_DIR) / fileName;
  fs::remove(file);
  EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << fileName;
  return QImage(QString::fromStdString(file.string()));
}

// ----- TBoxWatch

TBoxWatch::TBoxWatch(QString answer) : answer_(std::move(answer)) {
  qApp->installEventFilter(this);
  QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
  poll_.start(20);
}

TBoxWatch::~TBoxWatch() { qApp->removeEventFilter(this); }

int TBoxWatch::Open() const {
  int open = 0;
  for (const QPointer<QMessageBox>& box : open_) {
    if (box && box->isVisible()) ++open;
  }
  return open;
}

bool TBoxWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* box = qobject_cast<QMessageBox*>(watched); box != nullptr && box->isWindow()) {
      Shown shown{box->windowTitle(), box->text(), {}};
      for (QAbstractButton* button : box->buttons()) shown.buttons << ShownText(button->text());
      boxes_.push_back(shown);
      open_.emplace_back(box);
      // A box that brings up another box of its own would nest loops the test never gets out
      // of: the program is stopped with the reason rather than left hanging.
      if (Count() > kStormBoxes) {
        std::fprintf(stderr, "%d boxes shown, the last one \"%s\": a storm of boxes\n", Count(),
                     box->text().toUtf8().constData());
        std::_Exit(1);
      }
    }
  }
  return false;
}

void TBoxWatch::Poll() {
  if (hold_) return;
  for (const QPointer<QMessageBox>& box : open_) {
    if (!box || !box->isVisible() || !box->isActiveWindow()) continue;
    bool done = false;
    for (const QPointer<QMessageBox>& clicked : clicked_) done = done || clicked == box;
    if (done) continue;
    QAbstractButton* target = box->defaultButton();
    for (QAbstractButton* button : box->buttons()) {
      if (!answer_.isEmpty() && ShownText(button->text()) == answer_) target = button;
    }
    if (target == nullptr && !box->buttons().isEmpty()) target = box->buttons().front();
    if (target == nullptr) continue;
    clicked_.emplace_back(box);
    Click(*target);

    return;
  }
}

}  // namespace xtest
