// The Qt face under Qt's offscreen platform: widgets built from the controls, user input fed back
// to them, boxes, accented texts, the platform's timers inside Qt's loop, and a screenshot.
#include "platform/forms/qt/qt_face.h"
#include "platform/forms/qt/qt_testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/buttons.h"
#include "platform/forms/com_controls.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/gauges.h"
#include "platform/forms/mask_edit.h"
#include "platform/forms/screen.h"
#include "platform/forms/std_controls.h"
#include "platform/messages/messages.h"

namespace forms::qt {
namespace {

// The longest any RunUntil or platform wait in these tests runs before giving up: 20 seconds.
constexpr int kLimitMs = 20000;

using QtEnvironment = TQtTestEnvironment;

// Registered during static initialisation, so gtest sets the environment up before the first test;
// the tests reach the TQtFace through QtEnvironment::Face().
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment("forms_qt_tests"));

// Fails the test, naming the control, when the control has no widget yet or its widget is not a W.
template <class W>
W& WidgetOf(const TControl& control) {
  QWidget* widget = QtEnvironment::Face().WidgetOf(control);
  EXPECT_NE(widget, nullptr) << control.Name();
  auto* typed = qobject_cast<W*>(widget);
  EXPECT_NE(typed, nullptr) << control.Name();
  return *typed;
}

// Runs Qt's loop until `done` holds, looking again every few milliseconds; false when the limit
// passes first.
bool RunUntil(const std::function<bool()>& done) { return RunQtUntil(done, kLimitMs); }

// Waits for the box (or modal widget) of class W to come up, then hands it to `act`.
template <class W>
void WhenModalShows(std::function<void(W&)> act) {
  // The poll lives in a shared_ptr that its own timer lambdas capture. This lets it outlive this
  // call and look again every 5 ms from inside whatever modal loop is running. Emptying *poll
  // after act ends the chain, because a timer already queued then finds nothing to call.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [poll, act] {
    if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
      act(*widget);
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(5, [poll] {
      if (*poll) (*poll)();
    });
  };
  // The first look comes on a later pass of Qt's loop, after the caller has gone on to open the
  // modal box this waits for.
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

// A form with one control of every kind, placed as the programs place theirs.
class TEveryControl : public TForm {
 public:
  explicit TEveryControl(classes::TComponent* owner) : TForm(owner) {
    SetName("EveryControl");
    SetCaption(
        "Arquivos do Tarvo Cont\xe1"
        "bil");  // Windows-1252 "á"
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(poScreenCenter);
    SetClientWidth(520);
    SetClientHeight(330);
    label = &Make<TLabel>("lbProgresso", 10, 10, 200, 16);
    label->SetCaption(
        "Processo Concu\xed"
        "do");  // Windows-1252 "í"
    edit = &Make<TEdit>("sDrive", 10, 30, 60, 21);
    // Upper case and at most two characters: typing "d:\x" below must leave "D:".
    edit->SetCharCase(ecUpperCase);
    edit->SetMaxLength(2);
    edit->SetText("C:");
    password = &Make<TEdit>("PasswordEdt", 80, 30, 100, 21);
    password->SetPasswordChar('*');
    mask = &Make<TMaskEdit>("startEmp", 190, 30, 50, 21);
    // Together with MaxLength 3, this mask makes typing "4a56789" below leave "456".
    mask->SetEditMask("999;0; ");
    mask->SetMaxLength(3);
    mask->SetText("001");
    combo = &Make<TComboBox>("comboProtocol", 250, 30, 120, 21);
    // csDropDownList makes a widget that is not editable, unlike cboProtocol below with its
    // default style; the first test checks both.
    combo->SetStyle(csDropDownList);
    combo->Items().Assign({"Monousu\xe1rio", "TPC/IP", "IPX/SPX", "NetBios"});
    combo->SetItemIndex(0);
    editable = &Make<TComboBox>("cboProtocol", 380, 30, 120, 21);
    editable->Items().Assign({"MONOUSU\xc1RIO", "TCP/IP"});
    editable->SetItemIndex(1);
    group = &Make<TGroupBox>("GroupBox1", 10, 60, 160, 80);
    group->SetCaption("Especifique o Sistema");
    // The form owns this button but the group is its parent, so its widget sits inside the group
    // box's widget.
    radio = &NewControl<TRadioButton>(*this, *group, "rbContabil");
    radio->SetBounds(10, 20, 140, 17);
    radio->SetCaption(
        "Tarvo &Cont\xe1"
        "bil");
    // The first test's click handler records this hint, which tells a click on this button apart
    // from the others.
    radio->SetHint("ZWN");
    other = &NewControl<TRadioButton>(*this, *group, "rbFiscal");
    other->SetBounds(10, 45, 140, 17);
    other->SetCaption("Tarvo &Fiscal");
    // rbFiscal starts checked; clicking rbContabil later must uncheck it in both the control and
    // the widget.
    other->SetChecked(true);
    check = &Make<TCheckBox>("CheckBox1", 180, 60, 160, 17);
    check->SetCaption("Cadastro de Empresas");
    check->SetChecked(true);
    radioGroup = &Make<TRadioGroup>("Sistema", 180, 85, 210, 70);
    radioGroup->SetCaption("Sistema");
    radioGroup->Items().Assign({"Tarvo Fiscal",
                                "Tarvo Cont\xe1"
                                "bil",
                                "Tarvo ZPDQ", "Tarvo Folha"});
    // Four items give the widget four radio buttons; the first test clicks the third one, index 2.
    radioGroup->SetColumns(2);
    radioGroup->SetItemIndex(0);
    panel = &Make<TPanel>("Panel1", 10, 150, 160, 40);
    panel->SetBevelOuter(bvNone);
    panelLabel = &NewControl<TLabel>(*this, *panel, "LabelConvert");
    panelLabel->SetBounds(5, 5, 150, 16);
    panelLabel->SetCaption("C:\\BREVANT\\GERAIS");
    // Progress 3 of 4 fills 75%. AddProgress(5) later raises it to 8 of 4, and PercentDone must
    // read 100.
    gauge = &Make<TGauge>("ProgressBarDados", 180, 165, 200, 20);
    gauge->SetForeColor(clLime);
    gauge->SetMaxValue(4);
    gauge->SetProgress(3);
    progress = &Make<TProgressBar>("ProgressBar", 10, 200, 370, 16);
    progress->SetStep(1);
    progress->SetMax(10);
    image = &Make<TImage>("Image1", 400, 60, 100, 100);
    button = &Make<TButton>("btIniciar", 10, 230, 75, 25);
    button->SetCaption("&Iniciar");
    bitBtn = &Make<TBitBtn>("BitBtn2", 100, 230, 75, 25);
    // bkClose: clicking this button closes the form, which is how the first test reaches OnClose.
    bitBtn->SetKind(bkClose);
    bitBtn->SetCaption("&Fechar");
    // Width 0 at 0,0 with height 19: the status bar is laid along the bottom edge, which the first
    // test checks as the strip from y 311 (330 - 19) to 330, scaled.
    status = &Make<TStatusBar>("StatusBar1", 0, 0, 0, 19);
    status->SetSimplePanel(true);
    status->SetSizeGrip(false);
    status->SetSimpleText("Aguarde processando .....");
  }

  // The form is both owner and parent of the control; the bounds are in design pixels.
  template <class T>
  T& Make(const std::string& name, int left, int top, int width, int height) {
    T& control = NewControl<T>(*this, *this, name);
    control.SetBounds(left, top, width, height);
    return control;
  }

  TLabel* label;
  TEdit* edit;
  TEdit* password;
  TMaskEdit* mask;
  TComboBox* combo;
  TComboBox* editable;
  TGroupBox* group;
  TRadioButton* radio;
  TRadioButton* other;
  TCheckBox* check;
  TRadioGroup* radioGroup;
  TPanel* panel;
  TLabel* panelLabel;
  TGauge* gauge;
  TProgressBar* progress;
  TImage* image;
  TButton* button;
  TBitBtn* bitBtn;
  TStatusBar* status;
};

class QtFaceTest : public ::testing::Test {
 protected:
  void TearDown() override { Application().Reset(); }
};

TEST_F(QtFaceTest, EveryKindOfControlIsBuiltShownClickedAndReadBack) {
  std::unique_ptr<TEveryControl> form(NewForm<TEveryControl>(nullptr));
  form->Show();
  QWidget& window = *QtEnvironment::Face().WidgetOf(*form);
  ASSERT_TRUE(window.isVisible());
  // Placed in the design's pixels, scaled to the desktop's font.
  TQtFace& face = QtEnvironment::Face();
  // The window is the client size 520 × 330 scaled by the face, not the raw design pixels.
  EXPECT_EQ(window.size(), QSize(face.ScaleX(520), face.ScaleY(330)));

  // What the controls hold reaches the widgets.
  EXPECT_EQ(WidgetOf<QLabel>(*form->label).geometry().topLeft(),
            QPoint(face.ScaleX(10), face.ScaleY(10)));
  EXPECT_EQ(WidgetOf<QLineEdit>(*form->edit).text(), "C:");
  EXPECT_EQ(WidgetOf<QLineEdit>(*form->password).echoMode(), QLineEdit::Password);
  EXPECT_EQ(WidgetOf<QLineEdit>(*form->mask).text(), "001");
  EXPECT_EQ(WidgetOf<QComboBox>(*form->combo).count(), 4);
  EXPECT_FALSE(WidgetOf<QComboBox>(*form->combo).isEditable());
  EXPECT_TRUE(WidgetOf<QComboBox>(*form->editable).isEditable());
  EXPECT_TRUE(WidgetOf<QRadioButton>(*form->other).isChecked());
  EXPECT_EQ(WidgetOf<QRadioButton>(*form->radio).parentWidget(),
            &WidgetOf<QGroupBox>(*form->group));
  EXPECT_TRUE(WidgetOf<QCheckBox>(*form->check).isChecked());
  EXPECT_EQ(WidgetOf<QGroupBox>(*form->radioGroup).findChildren<QRadioButton*>().size(), 4);
  EXPECT_EQ(WidgetOf<QStatusBar>(*form->status).currentMessage(), "Aguarde processando .....");
  // The height is the difference of the two scaled edges rather than a scaled 19, so the bar ends
  // exactly at the scaled bottom of 330.
  EXPECT_EQ(WidgetOf<QStatusBar>(*form->status).geometry(),
            QRect(0, face.ScaleY(311), face.ScaleX(520), face.ScaleY(330) - face.ScaleY(311)));
  EXPECT_EQ(WidgetOf<QProgressBar>(*form->progress).maximum(), 10);

  // A user's clicks, key presses and choices reach the controls.
  std::vector<std::string> clicks;
  form->button->OnClick = [&](classes::TComponent&) { clicks.push_back("Iniciar"); };
  form->radio->OnClick = [&](classes::TComponent& sender) {
    clicks.push_back(static_cast<TControl&>(sender).Hint());
  };
  QTest::mouseClick(&WidgetOf<QPushButton>(*form->button), Qt::LeftButton);
  QTest::mouseClick(&WidgetOf<QRadioButton>(*form->radio), Qt::LeftButton);
  QTest::mouseClick(&WidgetOf<QRadioButton>(*form->radio), Qt::LeftButton);  // already checked
  // The second click on the already checked radio button records nothing, so "ZWN" appears only
  // once.
  EXPECT_EQ(clicks, (std::vector<std::string>{"Iniciar", "ZWN"}));
  EXPECT_TRUE(form->radio->Checked());
  EXPECT_FALSE(form->other->Checked());
  EXPECT_TRUE(WidgetOf<QRadioButton>(*form->radio).isChecked());
  EXPECT_FALSE(WidgetOf<QRadioButton>(*form->other).isChecked());

  QTest::mouseClick(&WidgetOf<QCheckBox>(*form->check), Qt::LeftButton);
  EXPECT_FALSE(form->check->Checked());

  QLineEdit& drive = WidgetOf<QLineEdit>(*form->edit);
  drive.selectAll();
  // "d:\x" is upper-cased and cut at two characters, so the '\' and 'x' are dropped; the control's
  // Text and the widget must agree on "D:".
  QTest::keyClicks(&drive, "d:\\x");
  EXPECT_EQ(form->edit->Text(), "D:");
  EXPECT_EQ(drive.text(), "D:");
  QLineEdit& company = WidgetOf<QLineEdit>(*form->mask);
  company.selectAll();
  QTest::keyClicks(&company, "4a56789");
  EXPECT_EQ(form->mask->Text(), "456");
  EXPECT_EQ(company.text(), "456");
  QLineEdit& secret = WidgetOf<QLineEdit>(*form->password);
  QTest::keyClicks(&secret, "ezare");
  EXPECT_EQ(form->password->Text(), "ezare");

  QComboBox& list = WidgetOf<QComboBox>(*form->combo);
  std::vector<std::string> comboEvents;
  form->combo->OnClick = [&](classes::TComponent&) { comboEvents.push_back("click"); };
  form->combo->OnChange = [&](classes::TComponent&) { comboEvents.push_back("change"); };
  list.setFocus();
  // Key Down moves the list from item 0 to item 1 and fires OnClick before OnChange.
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(form->combo->ItemIndex(), 1);
  EXPECT_EQ(form->combo->Text(), "TPC/IP");
  EXPECT_EQ(comboEvents, (std::vector<std::string>{"click", "change"}));
  QComboBox& typed = WidgetOf<QComboBox>(*form->editable);
  typed.lineEdit()->selectAll();
  // Text typed that matches no item leaves ItemIndex at -1.
  QTest::keyClicks(typed.lineEdit(), "X");
  EXPECT_EQ(form->editable->Text(), "X");
  EXPECT_EQ(form->editable->ItemIndex(), -1);

  QRadioButton* third = WidgetOf<QGroupBox>(*form->radioGroup).findChildren<QRadioButton*>()[2];
  QTest::mouseClick(third, Qt::LeftButton);
  EXPECT_EQ(form->radioGroup->ItemIndex(), 2);
  // Focus set by the program lands in the widget, on the chosen item of a radio group.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  form->radioGroup->SetFocus();
  // Focus on a radio group lands on the button of its chosen item, the third one clicked above.
  EXPECT_EQ(QApplication::focusWidget(), third);
  form->edit->SetFocus();
  EXPECT_EQ(QApplication::focusWidget(), &drive);
  // Focus the user moves reaches the form.
  list.setFocus();
  // Focus set directly on the widget comes back through the face's focusChanged connection and
  // makes the combo the form's active control.
  EXPECT_EQ(form->ActiveControl(), form->combo);

  // Changes the program makes reach the widgets.
  form->gauge->AddProgress(5);
  EXPECT_EQ(form->gauge->PercentDone(), 100);
  form->progress->StepIt();
  EXPECT_EQ(WidgetOf<QProgressBar>(*form->progress).value(), 1);
  form->label->SetCaption("Convertendo :");
  EXPECT_EQ(WidgetOf<QLabel>(*form->label).text(), "Convertendo :");
  form->panel->Hide();
  EXPECT_FALSE(WidgetOf<QLabel>(*form->panelLabel).isVisible());
  form->button->SetEnabled(false);
  EXPECT_FALSE(WidgetOf<QPushButton>(*form->button).isEnabled());
  QTest::mouseClick(&WidgetOf<QPushButton>(*form->button), Qt::LeftButton);
  // The disabled button's widget ignores the click, so clicks keeps its two entries.
  EXPECT_EQ(clicks.size(), 2u);

  // Closing from the frame goes through the form.
  bool closed = false;
  form->OnClose = [&](classes::TComponent&, TCloseAction& action) {
    closed = true;
    // caHide only hides the form, so the same object can be checked afterwards.
    action = caHide;
  };
  QTest::mouseClick(&WidgetOf<QPushButton>(*form->bitBtn), Qt::LeftButton);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(window.isVisible());
}

TEST_F(QtFaceTest, AModalDialogIsAnsweredThroughItsWidgets) {
  TForm* dialog = NewForm<TForm>(&Application());
  dialog->SetCaption("ZovadEzare Server Login");
  dialog->SetBorderStyle(bsDialog);
  dialog->SetClientWidth(300);
  dialog->SetClientHeight(120);
  auto& user = NewControl<TEdit>(*dialog, *dialog, "UserNameEdt");
  user.SetBounds(10, 10, 150, 21);
  auto& ok = NewControl<TBitBtn>(*dialog, *dialog, "BitBtn1");
  ok.SetCaption("OK");
  ok.SetDefault(true);
  ok.SetBounds(10, 80, 75, 25);
  ok.OnClick = [&](classes::TComponent&) {
    // Only a non-empty user name sets a result; until then ShowModal keeps waiting.
    if (!user.Text().empty()) dialog->SetModalResult(mrOk);
  };
  // Armed before ShowModal, whose loop runs the poll. Typing "ADMIN" then pressing Return presses
  // OK, the default button.
  WhenModalShows<QWidget>([&](QWidget& window) {
    QLineEdit* line = window.findChild<QLineEdit*>();
    QTest::keyClicks(line, "ADMIN");
    QTest::keyClick(line, Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(user.Text(), "ADMIN");
  // Once a result is set, the dialog's window is hidden.
  EXPECT_FALSE(QtEnvironment::Face().WidgetOf(*dialog)->isVisible());

  // Closing the window with no result set answers mrCancel.
  WhenModalShows<QWidget>([](QWidget& window) { window.close(); });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  delete dialog;
}

TEST_F(QtFaceTest, ABoxIsAQMessageBoxAnsweredByItsButtons) {
  QString shownText;
  QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
  QString shownTitle;
  WhenModalShows<QMessageBox>([&](QMessageBox& box) {
    shownText = box.text();
    shownIcon = box.icon();
    shownTitle = box.windowTitle();
    // Clicking Qt's No button must come back as mrNo.
    box.button(QMessageBox::No)->click();
  });
  const TModalResult answer =
      MessageBox("Ap\xf3s iniciada a convers\xe3o\r\rVoc\xea deseja continuar?", "Gralen",
                 TMsgBoxKind::mbkConfirmation, TMsgBoxButtons::mbbYesNo);
  // The Windows-1252 text with "\r\r" must arrive as Unicode with each '\r' turned into '\n', as
  // the next expectation shows.
  EXPECT_EQ(answer, mrNo);
  EXPECT_EQ(shownText, QString::fromUtf8("Após iniciada a conversão\n\nVocê deseja continuar?"));
  EXPECT_EQ(shownIcon, QMessageBox::Question);
  EXPECT_EQ(shownTitle, "Gralen");

  // Escape on a box with OK only answers OK; on an information box the icon says so.
  WhenModalShows<QMessageBox>([&](QMessageBox& box) {
    shownIcon = box.icon();
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(MessageBox("Opera\xe7\xe3o conclu\xed"
                       "da com sucesso!",
                       "Vasko", TMsgBoxKind::mbkInformation),
            mrOk);
  EXPECT_EQ(shownIcon, QMessageBox::Information);
}

TEST_F(QtFaceTest, AccentedCaptionsReachTheWidgetsAsUnicode) {
  std::unique_ptr<TEveryControl> form(NewForm<TEveryControl>(nullptr));
  form->Show();
  EXPECT_EQ(QtEnvironment::Face().WidgetOf(*form)->windowTitle(),
            QString::fromUtf8("Arquivos do Tarvo Contábil"));
  EXPECT_EQ(WidgetOf<QLabel>(*form->label).text(), QString::fromUtf8("Processo Concuído"));
  EXPECT_EQ(WidgetOf<QRadioButton>(*form->radio).text(), QString::fromUtf8("Tarvo &Contábil"));
  EXPECT_EQ(WidgetOf<QComboBox>(*form->combo).itemText(0), QString::fromUtf8("Monousuário"));
  // And typed Unicode comes back as Windows-1252.
  QLineEdit& line = WidgetOf<QLineEdit>(*form->password);
  for (QChar c : QString::fromUtf8("Não")) {
    // Each character is sent as the text of a key event with no key code, so the widget takes it
    // as typed text.
    QTest::sendKeyEvent(QTest::Click, &line, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  // The widget's Unicode "ã" comes back to the control as the Windows-1252 byte 0xE3.
  EXPECT_EQ(form->password->Text(), "N\xe3o");
  form->Hide();
}

TEST_F(QtFaceTest, PlatformTimersAndMessagesRunWhileQtsLoopIdles) {
  std::vector<win::UINT> seen;
  // The handler records each message and kills timer 1 on its first WM_TIMER, so only one tick can
  // arrive.
  const win::HWND window = win::AllocateHWnd(
      [&](win::HWND hwnd, win::UINT message, win::WPARAM, win::LPARAM) -> win::LRESULT {
        seen.push_back(message);
        if (message == win::WM_TIMER) win::KillTimer(hwnd, 1);
        return 0;
      });
  // A keep-alive style timer, started while nothing else happens.
  win::SetTimer(window, 1, 30);
  // Nothing else happens in Qt here; only the face's platform timer, armed for the queue's next
  // due timer, can bring the WM_TIMER in.
  EXPECT_TRUE(RunUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, (std::vector<win::UINT>{win::WM_TIMER}));
  // A message from another thread wakes Qt's loop through the queue's descriptor.
  std::thread poster([&] { win::PostMessage(window, win::WM_USER + 7, 0, 0); });
  // Joined first, so the message is already in the queue before Qt's loop runs.
  poster.join();
  EXPECT_TRUE(RunUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), win::WM_USER + 7);
  win::DeallocateHWnd(window);
}

// A widget that counts its paints.
class TPaintCounter : public QObject {
 public:
  // Counts paint events and lets every event through.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

TEST_F(QtFaceTest, AWindowStaysPaintedWhileAClickWaitsInThePlatform) {
  std::unique_ptr<TEveryControl> form(NewForm<TEveryControl>(nullptr));
  form->Show();
  RunUntil([] { return true; });
  // One pass of the loop first, so the window's first paints come before counting starts.
  TPaintCounter counter;
  WidgetOf<QLabel>(*form->label).installEventFilter(&counter);
  bool paintedDuringWait = false;
  int clicksDuringWait = 0;
  form->check->OnClick = [&](classes::TComponent&) { ++clicksDuringWait; };
  // The caption change needs a repaint, which must happen while the handler is still inside its
  // platform wait.
  form->button->OnClick = [&](classes::TComponent&) {
    const int before = counter.paints;
    form->label->SetCaption("Transportando dados ...");
    // A user's click that comes while the transport waits must wait for the loop.
    QMouseEvent* press = new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press is posted, not sent, so it waits in Qt's queue; it must not reach the check box
    // while the wait runs.
    QCoreApplication::postEvent(&WidgetOf<QCheckBox>(*form->check), press);
    // A transport waits for its reply in passes of 1 ms, as the comms engine does.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    while (counter.paints == before && std::chrono::steady_clock::now() < limit) {
      // No handles and a 1 ms timeout. Each pass calls the face's pump, which runs Qt's pending
      // work except user input, so the label is painted.
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 1, win::QS_ALLINPUT);
    }
    paintedDuringWait = counter.paints > before;
  };
  QTest::mouseClick(&WidgetOf<QPushButton>(*form->button), Qt::LeftButton);
  EXPECT_TRUE(paintedDuringWait);
  // The press posted during the wait has reached no click handler by the time the click returns.
  EXPECT_EQ(clicksDuringWait, 0);
  form->Hide();
}

TEST_F(QtFaceTest, TheHourglassIsShownOverTheWindowsWhileSlowWorkRuns) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    // Setting the screen's cursor to the hourglass on the GUI thread sets Qt's override cursor,
    // and the end of the scope must take it away again.
    TScreenCursorScope hourglass(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtFaceTest, AWaitInThePlatformThatLastsShowsTheHourglassUntilTheLoopIsBack) {
  std::unique_ptr<TEveryControl> form(NewForm<TEveryControl>(nullptr));
  form->Show();
  // A quick wait shows nothing; one that goes on shows the hourglass while it lasts; a box the
  // handler then shows has the normal pointer.
  struct Seen {
    bool quick = false;
    bool during = false;
    bool overBox = false;
  } seen;
  // Waits inside the platform in 1 ms passes, as a transport does, so the face's pump runs at each
  // pass.
  auto waitFor = [](int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 1, win::QS_ALLINPUT);
  };
  auto waiting = [] {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  form->button->OnClick = [&](classes::TComponent&) {
    // 20 ms is under the face's 200 ms threshold, so no hourglass is shown yet.
    waitFor(20);
    seen.quick = waiting();
    // 400 ms is past the threshold, so the hourglass must be up while this wait lasts.
    waitFor(400);
    seen.during = waiting();
    // Armed before the box, so the poll samples the cursor inside the box's own loop; no hourglass
    // is expected there.
    WhenModalShows<QMessageBox>([&](QMessageBox& box) {
      seen.overBox = waiting();
      box.button(QMessageBox::Ok)->click();
    });
    MessageBox("Processo Concu\xed"
               "do!",
               "Conversor", TMsgBoxKind::mbkInformation);
  };
  QTest::mouseClick(&WidgetOf<QPushButton>(*form->button), Qt::LeftButton);
  EXPECT_FALSE(seen.quick);
  EXPECT_TRUE(seen.during);
  EXPECT_FALSE(seen.overBox);
  // Once the click has returned and no wait pass comes any more, the hourglass must go within the
  // limit.
  EXPECT_TRUE(RunUntil([&] { return !waiting(); }));
  form->Hide();
}

TEST_F(QtFaceTest, AScreenshotOfAFormIsSavedIntoTheBuildDirectory) {
  std::unique_ptr<TEveryControl> form(NewForm<TEveryControl>(nullptr));
  // A picture of our own making: a small gradient.
  QImage logo(100, 100, QImage::Format_RGB32);
  // A picture made here, a gradient, so the screenshot has a real image in the TImage.
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) logo.setPixel(x, y, qRgb(0, 80 + x, 160 + y / 2));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "PNG");
  // Encoded to PNG in memory and loaded from its bytes.
  form->image->Picture().LoadFromPng(std::vector<uint8_t>(png.begin(), png.end()));
  form->Show();
  // One pass of the loop so the form is painted before it is grabbed.
  RunUntil([] { return true; });
  const QPixmap shot = QtEnvironment::Face().WidgetOf(*form)->grab();
  // Saved under the build directory that ZE_BINARY_DIR names. The old file is removed first so the
  // reads below see this run's picture.
  const std::filesystem::path file =
      std::filesystem::path(ZE_BINARY_DIR) / "forms_every_control.png";
  std::filesystem::remove(file);
  ASSERT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG"));
  QImage saved(QString::fromStdString(file.string()));
  // Design point 185,175 is 5 pixels into the gauge at 180,165, well inside the 75% it fills at
  // progress 3 of 4.
  TQtFace& face = QtEnvironment::Face();
  EXPECT_EQ(saved.size(), QSize(face.ScaleX(520), face.ScaleY(330)));
  // The gauge is drawn in its lime colour.
  EXPECT_EQ(saved.pixelColor(face.ScaleX(185), face.ScaleY(175)), QColor(0, 255, 0));
  form->Hide();
}

}  // namespace
}  // namespace forms::qt
