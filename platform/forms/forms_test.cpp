// Forms, the standard controls and modal showing, through the headless face.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/buttons.h"
#include "platform/forms/form.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/forms/std_controls.h"

namespace forms {
namespace {

// A dialog built the way the programs build theirs: a user name and a password, an OK button that
// only closes the dialog when both are filled in, and a Cancel button.
class TLoginProbe : public TForm {
 public:
  explicit TLoginProbe(classes::TComponent* owner) : TForm(owner) {
    SetName("LoginProbe");
    SetCaption("Server Login");
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetClientWidth(300);
    SetClientHeight(140);
    // Each control is made with the form as both owner and parent and gets its own component name;
    // the tests reach the controls only through these pointers.
    ServerLbl = &NewControl<TLabel>(*this, *this, "ServerLbl");
    UserNameEdt = &NewControl<TEdit>(*this, *this, "UserNameEdt");
    UserNameEdt->SetBounds(100, 30, 150, 21);
    PasswordEdt = &NewControl<TEdit>(*this, *this, "PasswordEdt");
    PasswordEdt->SetBounds(100, 60, 150, 21);
    PasswordEdt->SetPasswordChar('*');
    OkBtn = &NewControl<TBitBtn>(*this, *this, "OkBtn");
    OkBtn->SetCaption("OK");
    // As the default button, OkBtn is what UserPressEnter on the form clicks: the first scripted
    // Enter beeps through OkBtnClick, and Enter does nothing once the button is hidden.
    OkBtn->SetDefault(true);
    OkBtn->SetBounds(60, 100, 75, 25);
    OkBtn->OnClick = [this](classes::TComponent&) { OkBtnClick(); };
    CancelBtn = &NewControl<TBitBtn>(*this, *this, "CancelBtn");
    // No OnClick is set: the cases below expect a click on a cancel-kind button to give mrCancel
    // by itself.
    CancelBtn->SetKind(bkCancel);
    CancelBtn->SetBounds(160, 100, 75, 25);
    // Counts showings, so the tests can check that OnShow runs once for each modal show, a second
    // show included.
    OnShow = [this](classes::TComponent&) { ++shows; };
  }

  // Refuses to close while a field is empty: it moves the focus to the first empty field and beeps
  // with type 0, which the headless boxes record. Traced: nothing typed focuses UserNameEdt, only
  // "ADMIN" typed focuses PasswordEdt, and both filled give mrOk, so the first test sees two beeps
  // and three focus names.
  void OkBtnClick() {
    if (UserNameEdt->Text().empty()) {
      UserNameEdt->SetFocus();
      MessageBeep(0);
    } else if (PasswordEdt->Text().empty()) {
      PasswordEdt->SetFocus();
      MessageBeep(0);
    } else {
      SetModalResult(mrOk);
    }
  }

  TLabel* ServerLbl;
  TEdit* UserNameEdt;
  TEdit* PasswordEdt;
  TBitBtn* OkBtn;
  TBitBtn* CancelBtn;
  int shows = 0;
};

// Each test gets its own headless forms face and box record; when the face ends it resets the
// application, so forms one test leaves behind do not reach the next.
class FormsTest : public ::testing::Test {
 protected:
  TScopedHeadlessForms face;
  TScopedHeadlessMessageBoxes boxes;
};

TEST_F(FormsTest, AModalDialogScriptedAsAUserGivesItsResultAndKeepsWhatWasTyped) {
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  dialog->ServerLbl->SetCaption("ZESERVER");
  std::vector<std::string> focusSeen;
  // The script runs inside ShowModal while the dialog is modal, so every User* call in it acts on
  // the live form as a user would.
  face.OnShowModal([&](TCustomForm& form) {
    auto& login = dynamic_cast<TLoginProbe&>(form);
    focusSeen.push_back(login.ActiveControl()->Name());
    // OK with nothing typed: a beep, the focus on the user name, still open.
    EXPECT_TRUE(login.UserPressEnter());
    EXPECT_EQ(login.ModalResult(), mrNone);
    focusSeen.push_back(login.ActiveControl()->Name());
    login.UserNameEdt->UserType("ADMIN");
    EXPECT_TRUE(login.OkBtn->UserClick());
    focusSeen.push_back(login.ActiveControl()->Name());
    login.PasswordEdt->UserType("ezare");
    EXPECT_TRUE(login.OkBtn->UserClick());
  });
  // mrOk comes from the third branch of OkBtnClick after the second click.
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(focusSeen, (std::vector<std::string>{"UserNameEdt", "UserNameEdt", "PasswordEdt"}));
  EXPECT_EQ(boxes.Beeps(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(dialog->UserNameEdt->Text(), "ADMIN");
  EXPECT_EQ(dialog->PasswordEdt->Text(), "ezare");
  EXPECT_EQ(dialog->PasswordEdt->PasswordChar(), '*');
  EXPECT_EQ(dialog->shows, 1);
  // Once the modal show has ended, the form is hidden and no longer modal, and the face recorded
  // exactly one showing, marked modal.
  EXPECT_FALSE(dialog->Visible());
  EXPECT_FALSE(dialog->Modal());
  ASSERT_EQ(face.ShownForms().size(), 1u);
  EXPECT_EQ(face.ShownForms()[0].caption, "Server Login");
  EXPECT_TRUE(face.ShownForms()[0].modal);
}

TEST_F(FormsTest, WithoutAScriptAModalShowGivesCancelAtOnce) {
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  // No script is installed, so the headless wait returns at once without a result and the show
  // ends with mrCancel; OnShow has still run.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(dialog->shows, 1);
  EXPECT_FALSE(dialog->Visible());
  // A second showing works the same.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(dialog->shows, 2);
}

TEST_F(FormsTest, WaysOfEndingAModalShow) {
  struct Case {
    const char* what;
    std::function<void(TLoginProbe&)> act;
    TModalResult expected;
  };
  // Each case pairs a user action with the result the modal show must give; "nothing done" relies
  // on the face closing a form left without a result as from its frame.
  const Case cases[] = {
      {"cancel-kind button", [](TLoginProbe& f) { f.CancelBtn->UserClick(); }, mrCancel},
      {"escape", [](TLoginProbe& f) { f.UserPressEscape(); }, mrCancel},
      {"frame", [](TLoginProbe& f) { f.UserClose(); }, mrCancel},
      {"nothing done", [](TLoginProbe&) {}, mrCancel},
      {"enter with both filled",
       [](TLoginProbe& f) {
         f.UserNameEdt->UserType("u");
         f.PasswordEdt->UserType("p");
         f.UserPressEnter();
       },
       mrOk},
      {"enter on the focused cancel button",
       [](TLoginProbe& f) {
         f.CancelBtn->UserFocus();
         f.UserPressEnter();
       },
       mrCancel},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
    // The script for each case replaces the previous one before its ShowModal, and a fresh dialog
    // is made every time so no case sees what an earlier one typed.
    face.OnShowModal([&](TCustomForm& form) { c.act(dynamic_cast<TLoginProbe&>(form)); });
    EXPECT_EQ(dialog->ShowModal(), c.expected) << c.what;
  }
}

TEST_F(FormsTest, OnCloseSeesTheResultAndMayKeepTheFormOpenOrFreeIt) {
  std::vector<TModalResult> seen;
  TCloseAction answer = caNone;
  // A raw pointer, not a unique_ptr: the second close answers caFree, and the form is then
  // released by the application.
  auto* dialog = NewForm<TLoginProbe>(&Application());
  // The first call refuses the close with caNone and switches the answer to caFree, so the two
  // shows below take different paths.
  dialog->OnClose = [&](classes::TComponent& sender, TCloseAction& action) {
    seen.push_back(static_cast<TCustomForm&>(sender).ModalResult());
    action = answer;
    answer = caFree;
  };
  int clicks = 0;
  face.OnShowModal([&](TCustomForm& form) {
    auto& login = dynamic_cast<TLoginProbe&>(form);
    login.CancelBtn->UserClick();
    ++clicks;
  });
  // The headless face cannot wait for a second try: the refused close still ends with mrCancel.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  // Only one OnClose call: the headless face gives up after the refused close instead of letting
  // the script run again.
  EXPECT_EQ(seen, (std::vector<TModalResult>{mrCancel}));
  EXPECT_EQ(clicks, 1);

  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  // After caFree the form is still one of the application's components; the headless
  // ProcessMessages runs the pending releases, and only then does the count drop to 0.
  EXPECT_EQ(Application().ComponentCount(), 1);
  Application().ProcessMessages();  // the release happens between events
  EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(FormsTest, AShownFormCannotBeShownModally) {
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  dialog->Show();
  // A form already shown without being modal cannot go modal: the call throws EInvalidOperation.
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);
  dialog->Hide();
}

TEST_F(FormsTest, AFormUnderAModalFormTakesNoInput) {
  std::unique_ptr<TLoginProbe> owner(NewForm<TLoginProbe>(&Application()));
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  // Two forms of one class under one owner: the second gets a name of its own.
  EXPECT_EQ(owner->Name(), "LoginProbe");
  // A second form of the same class under the same owner gets a numbered name, since component
  // names under one owner are unique.
  EXPECT_EQ(dialog->Name(), "LoginProbe_1");
  owner->Show();
  int ownerClicks = 0;
  owner->OkBtn->OnClick = [&](classes::TComponent&) { ++ownerClicks; };
  // While the dialog is modal, the owner form refuses user clicks and typing (the calls return
  // false and change nothing), while the dialog itself still takes input.
  face.OnShowModal([&](TCustomForm&) {
    EXPECT_FALSE(owner->OkBtn->UserClick());
    EXPECT_FALSE(owner->UserNameEdt->UserType("x"));
    EXPECT_TRUE(dialog->UserNameEdt->UserType("x"));
  });
  dialog->ShowModal();
  EXPECT_EQ(ownerClicks, 0);
  EXPECT_EQ(owner->UserNameEdt->Text(), "");
  // With the modal show over, the owner form takes clicks again.
  EXPECT_TRUE(owner->OkBtn->UserClick());
  EXPECT_EQ(ownerClicks, 1);
}

TEST_F(FormsTest, FocusGoesOnlyWhereAUserCouldPutIt) {
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  dialog->UserNameEdt->SetEnabled(false);
  // The label and the disabled user name edit are passed over, so on showing the focus lands on
  // the password edit.
  dialog->Show();
  // The first control that can have the focus has it.
  EXPECT_TRUE(dialog->PasswordEdt->Focused());
  // A program call that focuses a disabled control throws, whereas the user's attempt returns
  // false.
  EXPECT_THROW(dialog->UserNameEdt->SetFocus(), EInvalidOperation);
  EXPECT_FALSE(dialog->UserNameEdt->UserFocus());
  dialog->CancelBtn->SetFocus();
  EXPECT_EQ(dialog->ActiveControl(), dialog->CancelBtn);
  // A focused control that goes leaves no focus behind.
  delete dialog->CancelBtn;
  EXPECT_EQ(dialog->ActiveControl(), nullptr);
  dialog->Hide();
}

TEST_F(FormsTest, DisabledOrHiddenControlsAndHiddenFormsTakeNoInput) {
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  int clicks = 0;
  dialog->OkBtn->OnClick = [&](classes::TComponent&) { ++clicks; };
  // Each refused attempt below returns false and never runs OnClick; clicks ends at 1 from the
  // single accepted click.
  EXPECT_FALSE(dialog->OkBtn->UserClick());  // the form is not shown
  dialog->Show();
  EXPECT_TRUE(dialog->OkBtn->UserClick());
  dialog->OkBtn->SetEnabled(false);
  EXPECT_FALSE(dialog->OkBtn->UserClick());
  dialog->OkBtn->SetEnabled(true);
  dialog->OkBtn->Hide();
  EXPECT_FALSE(dialog->OkBtn->UserClick());
  // Enter has no target because the only default button is hidden.
  EXPECT_FALSE(dialog->UserPressEnter());  // no visible default button
  dialog->SetEnabled(false);
  EXPECT_FALSE(dialog->UserNameEdt->UserType("x"));
  EXPECT_EQ(clicks, 1);
  dialog->Hide();
}

TEST_F(FormsTest, AnExceptionFromAClickHandlerGoesToTheErrorBox) {
  SetApplicationTitle("Probe");
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  dialog->OkBtn->OnClick = [](classes::TComponent&) { throw rtl::Exception("Falhou"); };
  dialog->Show();
  // The user's click still counts as accepted; the exception goes to an error box captioned with
  // the application title, and ShowException adds the period because 'u' sorts after '.'.
  EXPECT_TRUE(dialog->OkBtn->UserClick());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0],
            (TMsgBox{TMsgBoxKind::mbkError, TMsgBoxButtons::mbbOk, "Falhou.", "Probe"}));
  // A program's own call is not a user's: the exception reaches it.
  EXPECT_THROW(dialog->OkBtn->Click(), rtl::Exception);
  dialog->Hide();
}

TEST_F(FormsTest, EditsKeepTheirCaseAndLengthRules) {
  std::unique_ptr<TLoginProbe> dialog(NewForm<TLoginProbe>(&Application()));
  dialog->Show();
  TEdit& drive = *dialog->UserNameEdt;
  std::vector<std::string> changes;
  drive.OnChange = [&](classes::TComponent& sender) {
    changes.push_back(static_cast<TEdit&>(sender).Text());
  };
  drive.SetCharCase(ecUpperCase);
  drive.SetMaxLength(2);
  // Program text passes through the upper-case rule too, and OnChange fires with the result "C:".
  drive.SetText("c:");
  EXPECT_EQ(drive.Text(), "C:");
  drive.UserClearText();
  // Typed one key at a time: "D" and "D:" each fire OnChange, and the third and fourth keys are
  // refused by MaxLength 2, giving the four changes checked below.
  drive.UserType("d:\\x");  // the third and fourth key presses are refused
  EXPECT_EQ(drive.Text(), "D:");
  EXPECT_EQ(changes, (std::vector<std::string>{"C:", "", "D", "D:"}));
  // The program may set more than a user may type.
  drive.SetText("\xe1rvore");  // "árvore" in Windows-1252
  // Upper case applies to the byte outside ASCII as well, and MaxLength 2 does not cut the
  // program's seven-character text.
  EXPECT_EQ(drive.Text(), "\xc1RVORE");
  drive.SetReadOnly(true);
  // A read-only edit refuses the user's typing and keeps its text.
  drive.UserType("z");
  EXPECT_EQ(drive.Text(), "\xc1RVORE");
  dialog->Hide();
}

// A pick list as the server choice uses it.
TEST_F(FormsTest, ADropDownListChosenByTheUserFiresClickThenChange) {
  TForm form(nullptr);
  auto& names = NewControl<TComboBox>(form, form, "CBNames");
  names.SetStyle(csDropDownList);
  auto& ok = NewControl<TBitBtn>(form, form, "OKBtn");
  // Kind bkOK supplies the "OK" caption and the default flag, and a click on it ends the modal
  // show with mrOk without any handler.
  ok.SetKind(bkOK);
  EXPECT_EQ(ok.Caption(), "OK");
  EXPECT_TRUE(ok.Default());
  names.Items().Assign({"ALPHA", "BETA"});
  names.SetItemIndex(0);
  EXPECT_EQ(names.Text(), "ALPHA");
  std::vector<std::string> events;
  names.OnClick = [&](classes::TComponent&) { events.push_back("click " + names.Text()); };
  names.OnChange = [&](classes::TComponent&) { events.push_back("change " + names.Text()); };
  TScopedHeadlessForms::TFormScript script = [&](TCustomForm&) {
    // A drop-down list takes no typing, and index 2 is refused because the list has only indices 0
    // and 1.
    EXPECT_FALSE(names.UserType("X"));  // not editable
    EXPECT_TRUE(names.UserSelect(1));
    EXPECT_FALSE(names.UserSelect(2));
    ok.UserClick();
  };
  face.OnShowModal(script);
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(names.Text(), "BETA");
  EXPECT_EQ(names.ItemIndex(), 1);
  // A single user choice fires OnClick before OnChange, and both already see the new text.
  EXPECT_EQ(events, (std::vector<std::string>{"click BETA", "change BETA"}));
  // Emptying the list leaves nothing chosen.
  names.Items().Clear();
  EXPECT_EQ(names.ItemIndex(), -1);
  EXPECT_EQ(names.Text(), "");
}

TEST_F(FormsTest, TypingIntoAnEditableComboBoxLeavesNoItemChosen) {
  TForm form(nullptr);
  auto& protocol = NewControl<TComboBox>(form, form, "cboProtocol");
  protocol.Items().Assign({"MONOUSU\xc1RIO", "TCP/IP", "IPX/SPX", "NETBIOS"});
  protocol.SetItemIndex(1);
  int changes = 0;
  protocol.OnChange = [&](classes::TComponent&) { ++changes; };
  form.Show();
  // Typing appends to the chosen item's text, "TCP/IP" plus "X", and an edited text leaves no item
  // chosen.
  EXPECT_TRUE(protocol.UserType("X"));
  EXPECT_EQ(protocol.Text(), "TCP/IPX");
  EXPECT_EQ(protocol.ItemIndex(), -1);
  // Typing exactly an item's text still chooses nothing: only choosing from the list does.
  protocol.UserEditText("TCP/IP");
  EXPECT_EQ(protocol.ItemIndex(), -1);
  // Two changes: one for each user edit.
  EXPECT_EQ(changes, 2);
  // The program setting the text chooses the item of that text, and fires nothing.
  protocol.SetText("ipx/spx");
  EXPECT_EQ(protocol.ItemIndex(), 2);
  // An index past the four items chooses nothing and empties the text.
  protocol.SetItemIndex(7);
  EXPECT_EQ(protocol.ItemIndex(), -1);
  EXPECT_EQ(protocol.Text(), "");
  EXPECT_EQ(changes, 2);
  form.Hide();
}

}  // namespace
}  // namespace forms
