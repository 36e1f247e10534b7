// The application object: creating forms, running, closing the main form, the error box.
#include "platform/forms/application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/buttons.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/exception.h"
#include "platform/messages/messages.h"

namespace forms {
namespace {

// Points at the running test's log while it runs (set in SetUp, cleared in TearDown), so the
// handlers set in the probe constructors can write to it.
std::vector<std::string>* g_log = nullptr;

class TMainProbe;
// The reference that CreateForm sets. Tests reset it after Run has freed the form, so the next
// test does not start with a pointer to a freed form.
TMainProbe* g_main = nullptr;

// A main form that logs its create, show, close and free. Its OnClose sets caFree, so closing it
// also frees it. Its close button gets its caption after SetKind, which would otherwise leave the
// kind's own caption.
class TMainProbe : public TForm {
 public:
  explicit TMainProbe(classes::TComponent* owner) : TForm(owner) {
    SetName("MainProbe");
    Fechar = &NewControl<TBitBtn>(*this, *this, "BitBtn2");
    Fechar->SetKind(bkClose);
    Fechar->SetCaption("&Fechar");
    OnCreate = [this](classes::TComponent&) {
      // The reference is set before OnCreate runs.
      g_log->push_back(g_main == this ? "create" : "create without reference");
    };
    OnShow = [](classes::TComponent&) { g_log->push_back("show"); };
    OnClose = [](classes::TComponent&, TCloseAction& action) {
      g_log->push_back("close");
      action = caFree;
    };
  }
  ~TMainProbe() override { g_log->push_back("free"); }

  TBitBtn* Fechar;
};

// A form whose OnCreate throws. CreateForm still sets the reference and keeps the form, and the
// error box shows the message with a period added.
class TFailingProbe : public TForm {
 public:
  explicit TFailingProbe(classes::TComponent* owner) : TForm(owner) {
    SetName("FailingProbe");
    OnCreate = [](classes::TComponent&) { throw rtl::Exception("Sem servidor"); };
  }
};

// The application is one object for the whole process, so each test relies on Run freeing the
// forms it made. The fixture swaps in headless forms and message boxes; boxes records each error
// box that is shown.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }

  std::vector<std::string> log;
  TScopedHeadlessForms face;
  TScopedHeadlessMessageBoxes boxes;
};

// Initialize is called first so that the exception from the failing OnCreate reaches the error
// box, with the title set here as its caption.
TEST_F(ApplicationTest, RunShowsTheMainFormUntilItClosesThenFreesTheForms) {
  TApplication& application = Application();
  application.Initialize();
  application.SetTitle("Conversor Brevantis");
  application.CreateForm(g_main);
  TFailingProbe* failing = nullptr;
  application.CreateForm(failing);  // its OnCreate fails: a box, and the form is made all the same
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(application.MainForm(), g_main);
  // The script runs inside Run's loop, after the main form has been shown.
  face.OnRun([&](TCustomForm& mainForm) {
    EXPECT_TRUE(mainForm.Visible());
    log.push_back("user");
    // The close button closes the form instead of firing OnClick.
    static_cast<TMainProbe&>(mainForm).Fechar->OnClick = [&](classes::TComponent&) {
      log.push_back("onclick");
    };
    // The click is taken because the form is shown and enabled. A bkClose button closes its form,
    // and closing the main form terminates the application, so OnClick never logs.
    EXPECT_TRUE(static_cast<TMainProbe&>(mainForm).Fechar->UserClick());
    EXPECT_TRUE(application.Terminated());
  });
  application.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"create", "show", "user", "close", "free"}));
  // A count of 0 shows that Run freed the failing form as well as the main one.
  EXPECT_EQ(application.ComponentCount(), 0);
  EXPECT_EQ(application.MainForm(), nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Sem servidor.");
  EXPECT_EQ(boxes.Boxes()[0].caption, "Conversor Brevantis");
  EXPECT_EQ(application.ExitCode(), 0);
  g_main = nullptr;
}

// With no OnRun script, the headless face closes the main form as soon as the loop starts, so the
// log goes straight from show to close.
TEST_F(ApplicationTest, WithoutAScriptTheUserClosesTheMainFormAtOnce) {
  Application().CreateForm(g_main);
  Application().Run();
  EXPECT_EQ(log, (std::vector<std::string>{"create", "show", "close", "free"}));
  g_main = nullptr;
}

// With no main form, Run shows nothing and leaves the exit code as it was set.
TEST_F(ApplicationTest, WithoutAMainFormRunReturnsAtOnce) {
  Application().SetExitCode(3);
  Application().Run();
  EXPECT_EQ(Application().ExitCode(), 3);
  EXPECT_TRUE(log.empty());
}

// A message posted to a window made by AllocateHWnd is delivered by ProcessMessages.
TEST_F(ApplicationTest, ProcessMessagesRunsThePlatformsMessages) {
  std::vector<win::UINT> seen;
  const win::HWND window = win::AllocateHWnd(
      [&](win::HWND, win::UINT message, win::WPARAM, win::LPARAM) -> win::LRESULT {
        seen.push_back(message);
        return 0;
      });
  win::PostMessage(window, win::WM_USER + 1, 0, 0);
  Application().ProcessMessages();
  EXPECT_EQ(seen, (std::vector<win::UINT>{win::WM_USER + 1}));
  win::DeallocateHWnd(window);
}

// SendMessage from the other thread waits until this thread handles the message. The loop
// therefore pumps messages, waking at least once a second, until a box appears or 30 seconds pass,
// and joins the sender only after that. The exception thrown in the window procedure reaches the
// box through the handler that Initialize installed.
TEST_F(ApplicationTest, AnExceptionFromAnotherThreadsSentMessageReachesTheErrorBox) {
  Application().Initialize();
  const win::HWND window =
      win::AllocateHWnd([](win::HWND, win::UINT message, win::WPARAM, win::LPARAM) -> win::LRESULT {
        if (message == win::WM_USER) throw rtl::Exception("Conex\xe3o perdida");
        return 0;
      });
  std::thread sender([&] { win::SendMessage(window, win::WM_USER, 0, 0); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (boxes.Boxes().empty() && std::chrono::steady_clock::now() < limit) {
    win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 1000, win::QS_ALLINPUT);
    Application().ProcessMessages();
  }
  sender.join();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Conex\xe3o perdida.");
  win::DeallocateHWnd(window);
}

}  // namespace
}  // namespace forms
