// The forms on a real desktop (Xvfb with a window manager, a Portuguese desktop), driven by the X
// server's own input: a failure shows one box however the window system moves the focus, a close
// asked for while the form cannot take it is carried out afterwards, Tab goes the way the eye
// does, the form is scaled to the desktop's font, and Qt's standard buttons speak Portuguese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/buttons.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"
#include "platform/kernel/exception.h"
#include "platform/messages/messages.h"
#include "tests/x_session.h"

namespace {

using xtest::TBoxWatch;
using xtest::TXEnvironment;

const auto* const g_x =
    ::testing::AddGlobalTestEnvironment(new TXEnvironment("forms_x_tests", "pt_BR"));

constexpr char kLongPath[] =
    "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\ANO1999\\UMA PASTA DE NOME BEM COMPRIDO\\CGPL001.DB";

// A window laid out as the programs lay theirs out; its controls are made in an order unlike the
// one they are seen in.
class TProbe : public forms::TForm {
 public:
  explicit TProbe(classes::TComponent* owner) : TForm(owner) {
    SetName("Probe");
    SetCaption("Probe");
    SetBorderStyle(forms::bsSingle);
    SetBorderIcons(forms::biSystemMenu | forms::biMinimize);
    SetPosition(forms::poScreenCenter);
    SetClientWidth(400);
    SetClientHeight(220);
    close = &Make<forms::TBitBtn>(*this, "Fechar", 310, 185, 80, 25);
    close->SetKind(forms::bkClose);
    close->SetCaption("&Fechar");
    start = &Make<forms::TButton>(*this, "Iniciar", 220, 185, 80, 25);
    start->SetCaption("&Iniciar");
    group = &Make<forms::TGroupBox>(*this, "Sistema", 10, 40, 180, 90);
    group->SetCaption("Especifique o Sistema");
    second = &Make<forms::TRadioButton>(*group, "Fiscal", 10, 40, 150, 17);
    second->SetCaption("Tarvo &Fiscal");
    first = &Make<forms::TRadioButton>(*group, "Zpdq", 10, 20, 150, 17);
    first->SetCaption("Tarvo &Zpdq");
    third = &Make<forms::TRadioButton>(*group, "Contabil", 10, 60, 150, 17);
    third->SetCaption("Tarvo &Cont\xe1"
                      "bil");
    edit = &Make<forms::TEdit>(*this, "Diretorio", 10, 10, 180, 21);
    drive = &Make<forms::TEdit>(*this, "Unidade", 200, 10, 40, 21);
    protocol = &Make<forms::TRadioGroup>(*this, "Protocolo", 200, 40, 190, 90);
    protocol->SetCaption("Protocolo");
    protocol->Items().Assign({"TCP/IP", "IPX/SPX", "NetBios"});
    protocol->SetItemIndex(1);
    panel = &Make<forms::TPanel>(*this, "Panel1", 10, 140, 200, 26);
    panel->SetBevelOuter(forms::bvNone);
    path = &Make<forms::TLabel>(*panel, "LabelConvert", 0, 6, 200, 13);
    path->SetCaption(kLongPath);
  }

  template <class T>
  T& Make(forms::TWinControl& parent, const std::string& name, int left, int top, int width,
          int height) {
    T& control = forms::NewControl<T>(*this, parent, name);
    control.SetBounds(left, top, width, height);
    return control;
  }

  forms::TBitBtn* close;
  forms::TButton* start;
  forms::TGroupBox* group;
  forms::TRadioButton* first;
  forms::TRadioButton* second;
  forms::TRadioButton* third;
  forms::TEdit* edit;
  forms::TEdit* drive;
  forms::TRadioGroup* protocol;
  forms::TPanel* panel;
  forms::TLabel* path;
};

class FormsX : public ::testing::Test {
 protected:
  void SetUp() override {
    X_TEST_OR_SKIP();
    form_.reset(forms::NewForm<TProbe>(nullptr));
    form_->Show();
    ASSERT_TRUE(xtest::WaitUntilActive(Window()));
  }
  void TearDown() override {
    if (form_) form_->Hide();
    form_.reset();
    forms::Application().Reset();
  }

  QWidget& Window() { return Widget(*form_); }
  QWidget& Widget(const forms::TControl& control) {
    QWidget* widget = TXEnvironment::Face().WidgetOf(control);
    EXPECT_NE(widget, nullptr) << control.Name();
    return *widget;
  }
  // Waits in the platform for a while, as a transport waits for its reply.
  static void WaitInThePlatform(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 1, win::QS_ALLINPUT);
  }

  std::unique_ptr<TProbe> form_;
};

TEST_F(FormsX, AFailingClickShowsOneBoxAndTheFormGoesOn) {
  int clicks = 0;
  form_->start->OnClick = [&](classes::TComponent&) {
    ++clicks;
    throw rtl::Exception("Diret\xf3rio n\xe3o existe!");
  };
  TBoxWatch boxes;
  // The box takes the focus from the button under the form's window, and gives it back when it
  // goes: neither is the form's business.
  for (int round = 1; round <= 2; ++round) {
    xtest::Click(Widget(*form_->start));
    ASSERT_TRUE(xtest::RunUntil([&] { return boxes.Count() == round && boxes.Open() == 0; }));
    xtest::Settle(300);
    EXPECT_EQ(boxes.Count(), round);
    EXPECT_EQ(clicks, round);
  }
  EXPECT_EQ(boxes.Boxes()[0].text, QString::fromUtf8("Diretório não existe!"));
  EXPECT_EQ(boxes.Boxes()[0].buttons, QStringList{"OK"});
  // The form takes input as before.
  xtest::Click(Widget(*form_->third));
  ASSERT_TRUE(xtest::RunUntil([&] { return form_->third->Checked(); }));
  EXPECT_EQ(boxes.Count(), 2);
}

TEST_F(FormsX, BoxesAndStandardButtonsSpeakTheDesktopsLanguage) {
  TBoxWatch boxes(QString::fromUtf8("Não"));
  forms::TModalResult answer = forms::mrNone;
  form_->start->OnClick = [&](classes::TComponent&) {
    answer = forms::MessageBox("Voc\xea deseja continuar?", "Confirm",
                               forms::TMsgBoxKind::mbkConfirmation,
                               forms::TMsgBoxButtons::mbbYesNo);
  };
  xtest::Click(Widget(*form_->start));
  ASSERT_TRUE(xtest::RunUntil([&] { return answer != forms::mrNone; }));
  EXPECT_EQ(answer, forms::mrNo);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Boxes()[0].buttons, (QStringList{"Sim", QString::fromUtf8("Não")}));
  // A button of a standard kind shows the desktop's word; one with a caption of its own keeps it.
  auto& cancel = form_->Make<forms::TBitBtn>(*form_, "Cancelar", 130, 185, 80, 25);
  cancel.SetKind(forms::bkCancel);
  EXPECT_EQ(xtest::ShownText(static_cast<QPushButton&>(Widget(cancel)).text()), "Cancelar");
  EXPECT_EQ(xtest::ShownText(static_cast<QPushButton&>(Widget(*form_->close)).text()), "Fechar");
}

TEST_F(FormsX, ACloseAskedWhileTheFormCannotTakeItClosesItAfterwards) {
  // The window manager asked to close the window while a click waits in the platform; the click
  // may end with a box, as a run does, during which the form is disabled, as Gralen's is.
  for (const bool withBox : {false, true}) {
    SCOPED_TRACE(withBox ? "a box at the end" : "no box");
    if (!form_->Visible()) {
      form_->Show();
      ASSERT_TRUE(xtest::WaitUntilActive(Window()));
    }
    std::vector<std::string> events;
    TBoxWatch boxes;
    form_->start->OnClick = [&](classes::TComponent&) {
      events.push_back("run");
      form_->SetEnabled(false);
      xtest::CloseThroughWindowManager(Window());
      WaitInThePlatform(300);
      if (withBox) forms::MessageBox("Processo Conclu\xed"
                                     "do!", "Information", forms::TMsgBoxKind::mbkInformation);
      form_->SetEnabled(true);
      events.push_back("run over");
    };
    form_->OnClose = [&](classes::TComponent&, forms::TCloseAction&) {
      events.push_back("close");
    };
    xtest::Click(Widget(*form_->start));
    ASSERT_TRUE(xtest::RunUntil([&] { return !form_->Visible(); }));
    xtest::Settle(200);
    EXPECT_EQ(events, (std::vector<std::string>{"run", "run over", "close"}));
    EXPECT_EQ(boxes.Count(), withBox ? 1 : 0);
    EXPECT_FALSE(Window().isVisible());
  }
}

TEST_F(FormsX, TabGoesTheWayTheEyeDoesAndARadioSetIsOneStop) {
  form_->second->SetChecked(true);
  form_->edit->SetFocus();
  ASSERT_TRUE(xtest::RunUntil([&] { return Widget(*form_->edit).hasFocus(); }));
  std::vector<std::string> stops;
  for (int i = 0; i < 6; ++i) {
    xtest::Key("Tab");
    const forms::TWinControl* before = form_->ActiveControl();
    xtest::RunUntil([&] { return form_->ActiveControl() != before; }, 2000);
    stops.push_back(form_->ActiveControl() != nullptr ? form_->ActiveControl()->Name() : "");
  }
  // Top to bottom, left to right; one stop for each set of radio buttons, at its checked one.
  EXPECT_EQ(stops, (std::vector<std::string>{"Unidade", "Fiscal", "Protocolo", "Iniciar",
                                             "Fechar", "Diretorio"}));
  xtest::Key("shift+Tab");
  ASSERT_TRUE(xtest::RunUntil([&] { return form_->ActiveControl() == form_->close; }));

  // The arrow keys move within a set and check what they reach.
  form_->second->SetFocus();
  ASSERT_TRUE(xtest::RunUntil([&] { return Widget(*form_->second).hasFocus(); }));
  xtest::Key("Down");
  ASSERT_TRUE(xtest::RunUntil([&] { return form_->third->Checked(); }));
  EXPECT_FALSE(form_->second->Checked());
  EXPECT_EQ(form_->ActiveControl(), form_->third);
  xtest::Key("Down");  // round to the first
  ASSERT_TRUE(xtest::RunUntil([&] { return form_->first->Checked(); }));
  form_->protocol->SetFocus();
  xtest::Key("Up");
  ASSERT_TRUE(xtest::RunUntil([&] { return form_->protocol->ItemIndex() == 0; }));
}

TEST_F(FormsX, TheFormIsScaledToTheDesktopsFontAndALongPathKeepsItsFileName) {
  forms::qt::TQtFace& face = TXEnvironment::Face();
  EXPECT_EQ(Window().size(), QSize(face.ScaleX(400), face.ScaleY(220)));
  const QRect edit = Widget(*form_->edit).geometry();
  EXPECT_EQ(edit.topLeft(), QPoint(face.ScaleX(10), face.ScaleY(10)));
  // Every caption fits the widget it is in at this font.
  for (const forms::TControl* control : std::initializer_list<const forms::TControl*>{
           form_->first, form_->second, form_->third, form_->start, form_->close}) {
    QWidget& widget = Widget(*control);
    EXPECT_LE(widget.sizeHint().width(), widget.width()) << control->Name();
  }
  // The path is cut in its middle: its drive and its file name stay, and it fits its panel.
  auto& path = static_cast<QLabel&>(Widget(*form_->path));
  EXPECT_TRUE(path.text().startsWith("C:\\BREVANT")) << path.text().toStdString();
  EXPECT_TRUE(path.text().endsWith("CGPL001.DB")) << path.text().toStdString();
  EXPECT_TRUE(path.text().contains(QChar(0x2026))) << path.text().toStdString();
  EXPECT_LE(path.geometry().right(), Widget(*form_->panel).width());
  // A short one is shown whole.
  form_->path->SetCaption("C:\\BREVANT\\CGPL001.DB");
  EXPECT_EQ(path.text(), "C:\\BREVANT\\CGPL001.DB");
}

}  // namespace
