// The Qt face: the loops, the windows' showing and the platform's messages inside Qt's loop.
#include "platform/forms/qt/qt_face.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/messages/messages.h"

namespace forms::qt {
namespace {

// Longest a platform wait blocks between two runs of Qt's pending work: about a frame.
constexpr win::DWORD kPaintPassMs = 20;
// A platform wait longer than this shows the hourglass; one that is followed by another within
// the second time counts as going on (a run of requests is one wait).
constexpr int kWaitCursorAfterMs = 200;
constexpr int kWaitEndMs = 100;

TQtFace* g_face = nullptr;

}  // namespace

TQtFace::TQtFace(int& argc, char** argv) {
  if (QApplication::instance() == nullptr)
    ownApplication_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  g_face = this;
  // Qt's own texts - the standard buttons of boxes and dialogs - in the desktop's language.
  if (translator_.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator_);
  }
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    closeRequests_ = std::make_unique<TCloseRequests>(mirror_);
    qApp->installNativeEventFilter(closeRequests_.get());
  }
  waitEnded_.setSingleShot(true);
  QObject::connect(&waitEnded_, &QTimer::timeout, [this] {
    platformWait_ = false;
    ShowWaitCursor();
  });

  wakeNotifier_ = std::make_unique<QSocketNotifier>(win::QueueWakeFd(), QSocketNotifier::Read);
  QObject::connect(wakeNotifier_.get(), &QSocketNotifier::activated,
                   [this] { DispatchPlatform(); });
  platformTimer_.setSingleShot(true);
  QObject::connect(&platformTimer_, &QTimer::timeout, [this] { DispatchPlatform(); });
  idleTimer_.setSingleShot(true);
  QObject::connect(&idleTimer_, &QTimer::timeout, [] { Application().DoPendingReleases(); });
  // The user moving the focus onto a control makes it the form's active control. Only a control's
  // own widget counts: the focus moving within a box or another window of its own is none of the
  // form's business.
  QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
    TWinControl* control = mirror_.FocusTarget(now);
    if (control != nullptr && !control->Focused()) {
      mirror_.Input(*control, [control] { control->UserFocus(); });
    }
  });
  win::SetOuterLoopPump(&TQtFace::PumpDuringWait, kPaintPassMs);
  ArmPlatformTimer();

  previousFace_ = SetFormsFace(this);
  previousBoxes_ = SetMessageBoxService(this);
}

TQtFace::~TQtFace() {
  if (overrideCursor_) QApplication::restoreOverrideCursor();
  if (closeRequests_) qApp->removeNativeEventFilter(closeRequests_.get());
  QCoreApplication::removeTranslator(&translator_);
  SetMessageBoxService(previousBoxes_);
  SetFormsFace(previousFace_);
  win::SetOuterLoopPump(nullptr, 0);
  wakeNotifier_.reset();
  g_face = nullptr;
  // Widgets left for the end of an event go now, before the application does.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TQtFace::FormShown(TCustomForm& form) {
  QWidget& window = mirror_.FormWindow(form);
  mirror_.Changed(form);
  window.setWindowModality(form.Modal() ? Qt::ApplicationModal : Qt::NonModal);
  QRect area = window.screen() != nullptr ? window.screen()->availableGeometry() : QRect();
  QWidget* mainWindow = Application().MainForm() != nullptr && Application().MainForm() != &form
                            ? mirror_.WidgetOf(*Application().MainForm())
                            : nullptr;
  switch (form.Position()) {
    case poDesigned:
      window.move(form.Left(), form.Top());
      break;
    case poMainFormCenter:
      if (mainWindow != nullptr && mainWindow->isVisible()) area = mainWindow->geometry();
      [[fallthrough]];
    case poScreenCenter:
    case poDesktopCenter:
      window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
      break;
  }
  window.show();
  window.activateWindow();
  mirror_.SyncFocus(form);
}

void TQtFace::FormHidden(TCustomForm& form) {
  if (QWidget* window = mirror_.WidgetOf(form)) window->hide();
}

void TQtFace::RepaintControl(TControl& control) {
  QWidget* widget = mirror_.WidgetOf(control);
  if (widget != nullptr && widget->isVisible()) widget->repaint();
}

bool TQtFace::WaitForModalResult(TCustomForm& form) {
  // The user is asked: no hourglass over the dialog.
  waitEnded_.stop();
  platformWait_ = false;
  ShowWaitCursor();
  QEventLoop loop;
  loops_.push_back(Loop{&loop, &form});
  struct Pop {
    std::vector<Loop>& loops;
    ~Pop() { loops.pop_back(); }
  } pop{loops_};
  while (form.ModalResult() == mrNone && !Application().Terminated()) loop.exec();
  return !Application().Terminated();
}

void TQtFace::RunLoop(TApplication& application) {
  QEventLoop loop;
  loops_.push_back(Loop{&loop, nullptr});
  struct Pop {
    std::vector<Loop>& loops;
    ~Pop() { loops.pop_back(); }
  } pop{loops_};
  while (!application.Terminated()) loop.exec();
}

void TQtFace::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  DispatchPlatform();
}

void TQtFace::ScreenCursorChanged(int cursor) {
  if (QThread::currentThread() != qApp->thread()) return;
  screenWait_ = cursor == crHourGlass;
  ShowWaitCursor();
}

void TQtFace::ShowWaitCursor() {
  const bool wait = screenWait_ || platformWait_;
  if (wait == overrideCursor_) return;
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  overrideCursor_ = wait;
}

void TQtFace::StateChanged() {
  const bool terminated = Application().Terminated();
  for (const Loop& entry : loops_) {
    const bool done =
        entry.form == nullptr ? terminated : terminated || entry.form->ModalResult() != mrNone;
    if (done) entry.loop->quit();
  }
  idleTimer_.start(0);
}

void TQtFace::DispatchPlatform() {
  if (pumping_) return;
  win::DispatchPendingMessages();
  ArmPlatformTimer();
}

void TQtFace::ArmPlatformTimer() {
  const win::DWORD ms = win::QueueTimeoutMs();
  if (ms == win::INFINITE) {
    platformTimer_.stop();
  } else {
    platformTimer_.start(static_cast<int>(std::min<win::DWORD>(ms, INT_MAX)));
  }
}

void TQtFace::PumpDuringWait() {
  TQtFace* face = g_face;
  if (face == nullptr || QThread::currentThread() != qApp->thread()) return;
  // Only Qt's own work runs here: painting and the like. The platform's queue belongs to the wait
  // that called us, user input waits for the loop, and no form is freed under a running handler.
  face->pumping_ = true;
  face->mirror_.SetWaiting(true);
  if (!face->waitEnded_.isActive()) face->waitStarted_.start();
  face->waitEnded_.start(kWaitEndMs);
  if (!face->platformWait_ && face->waitStarted_.elapsed() >= kWaitCursorAfterMs) {
    face->platformWait_ = true;
    face->ShowWaitCursor();
  }
  face->wakeNotifier_->setEnabled(false);
  const bool idlePending = face->idleTimer_.isActive();
  face->idleTimer_.stop();
  face->platformTimer_.stop();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers);
  face->wakeNotifier_->setEnabled(true);
  face->mirror_.SetWaiting(false);
  face->pumping_ = false;
  if (idlePending) face->idleTimer_.start(0);
  face->ArmPlatformTimer();
}

// ----- Close requests under a modal window

TQtFace::TCloseRequests::TCloseRequests(TWidgetMirror& mirror) : mirror_(mirror) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  auto intern = [connection](const char* name) -> uint32_t {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
  };
  protocols_ = intern("WM_PROTOCOLS");
  deleteWindow_ = intern("WM_DELETE_WINDOW");
}

bool TQtFace::TCloseRequests::nativeEventFilter(const QByteArray& eventType, void* message,
                                                qintptr*) {
  if (deleteWindow_ == 0 || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
  if (client->format != 32 || client->type != protocols_ ||
      client->data.data32[0] != deleteWindow_) {
    return false;
  }
  // Qt hands the close to a window that no modal window covers; for the others it is ours to keep.
  QWidget* window = QWidget::find(client->window);
  QWidget* modal = QApplication::activeModalWidget();
  if (window != nullptr && modal != nullptr && modal != window) mirror_.CloseAsked(*window);
  return false;
}

}  // namespace forms::qt
