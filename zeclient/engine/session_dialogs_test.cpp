// The login and pick-server dialogs, alone and in a session's open, driven as a user would through
// the headless face.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/login_dialog.h"
#include "zeclient/engine/pick_server_dialog.h"
#include "zeclient/engine/session_testing.h"

namespace ze {
namespace {

using testing::FakeCommsEngine;

// Each test gets its own config directory, headless forms, recorded message boxes and a fake comms
// engine. Tests that open a session hand it the fake engine, so connects and server searches are
// played from the fields each test sets.
class SessionDialogsTest : public ::testing::Test {
 protected:
  // Writes an empty registry.ini, so a session finds no configured server name unless
  // ConfigureServer later rewrites the file.
  void SetUp() override { std::ofstream(config_.path() / "registry.ini") << ""; }
  // Rewrites registry.ini with one ServerName entry under the client configuration key, so a
  // session's open connects to that name without searching.
  void ConfigureServer(const std::string& name) {
    std::ofstream(config_.path() / "registry.ini")
        << "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\nServerName=" << name
        << "\n";
  }

  // Declared first so the config directory exists before the form and message-box faces that come
  // after it.
  testing_support::ScopedConfigDir config_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  FakeCommsEngine engine_;
};

TEST_F(SessionDialogsTest, TheLoginDialogAsBuilt) {
  std::unique_ptr<TZELoginDialog> dialog(forms::NewForm<TZELoginDialog>(&forms::Application()));
  EXPECT_EQ(dialog->Name(), "ZELoginDialog");
  EXPECT_EQ(dialog->Caption(), "ZovadEzare Server Login");
  EXPECT_EQ(dialog->BorderStyle(), forms::bsDialog);
  EXPECT_EQ(dialog->FormStyle(), forms::fsStayOnTop);
  EXPECT_EQ(dialog->Position(), forms::poScreenCenter);
  // Gathers the captions of every label except ServerLbl, whose caption is filled in with the
  // server name when the dialog runs. The fixed captions must then come out in control order.
  std::vector<std::string> labels;
  for (int i = 0; i < dialog->ControlCount(); ++i) {
    auto* label = dynamic_cast<forms::TLabel*>(dialog->Controls(i));
    if (label != nullptr && label != dialog->ServerLbl) labels.push_back(label->Caption());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Server Name: ", "User Name: ", "Password: "}));
  EXPECT_EQ(dialog->FindComponent("UserNameEdt"), dialog->UserNameEdt);
  EXPECT_EQ(dialog->FindComponent("PasswordEdt"), dialog->PasswordEdt);
  EXPECT_EQ(dialog->PasswordEdt->PasswordChar(), '*');
  EXPECT_EQ(dialog->BitBtn1->Caption(), "OK");
  EXPECT_TRUE(dialog->BitBtn1->Default());
  EXPECT_EQ(dialog->BitBtn2->Kind(), forms::bkCancel);
  EXPECT_EQ(dialog->BitBtn2->ModalResult(), forms::mrCancel);
}

// Drives a single dialog directly: the first two OK clicks must fail and leave the dialog open,
// each moving focus to the edit that is still empty.
TEST_F(SessionDialogsTest, OkNeedsBothAUserNameAndAPassword) {
  std::vector<std::string> steps;
  face_.OnShowModal([&](forms::TCustomForm& form) {
    auto& login = dynamic_cast<TZELoginDialog&>(form);
    // Clicked with both edits empty, so focus is expected on the user name edit.
    login.BitBtn1->UserClick();
    steps.push_back(login.UserNameEdt->Focused() ? "user" : "?");
    login.UserNameEdt->UserType("MARIA");
    // Clicked again with a user name but no password, so focus is expected to move to the password
    // edit.
    login.BitBtn1->UserClick();
    steps.push_back(login.PasswordEdt->Focused() ? "password" : "?");
    steps.push_back(login.ModalResult() == forms::mrNone ? "open" : "closed");
    login.PasswordEdt->UserType("s3nha");
    // Enter goes to the default button, BitBtn1, which now closes the dialog with both fields
    // filled.
    login.UserPressEnter();
  });
  std::string user;
  std::string password;
  EXPECT_TRUE(RunLoginDialog("SRV@10.0.0.1", user, password));
  EXPECT_EQ(steps, (std::vector<std::string>{"user", "password", "open"}));
  // One beep of type 0 for each of the two refused OK clicks.
  EXPECT_EQ(boxes_.Beeps(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(user, "MARIA");
  EXPECT_EQ(password, "s3nha");
  // The dialog is freed once it closed.
  EXPECT_EQ(forms::Application().FindComponent("ZELoginDialog"), nullptr);
}

// The single queued result repeats for every connect, so every connect is refused. The open then
// makes 1 first connect plus 3 retries, which is 4 connects, and shows 3 dialogs.
TEST_F(SessionDialogsTest, EveryRefusedLoginAsksThroughTheDialogThreeTimes) {
  ConfigureServer("SRV@10.0.0.9");
  engine_.connectResults = {kResultInvalidUserPassword};
  std::vector<std::string> shown;
  int typed = 0;
  face_.OnShowModal([&](forms::TCustomForm& form) {
    auto& login = dynamic_cast<TZELoginDialog&>(form);
    // Records the server label and the edits as they were when shown, so the text from the
    // previous round can be checked.
    shown.push_back(login.ServerLbl->Caption() + " " + login.UserNameEdt->Text() + "/" +
                    login.PasswordEdt->Text());
    ++typed;
    // Typing USER1, USER2 and USER3 in turn tells each retry apart in the connect records.
    login.UserNameEdt->UserEditText("USER" + std::to_string(typed));
    login.PasswordEdt->UserEditText("pw");
    login.BitBtn1->UserClick();
  });
  TzeClientSession session(nullptr, &engine_, nullptr, nullptr, nullptr);
  EXPECT_EQ(session.ClientSessionOpen(), kResultInvalidUserPassword);
  EXPECT_EQ(engine_.connects.size(), 4u);
  EXPECT_EQ(face_.ShownForms().size(), 3u);
  // A retry shows what was typed before.
  EXPECT_EQ(shown, (std::vector<std::string>{"SRV@10.0.0.9 /", "SRV@10.0.0.9 USER1/pw",
                                             "SRV@10.0.0.9 USER2/pw"}));
  // The fourth connect carries what was typed into the third dialog.
  EXPECT_EQ(engine_.connects[3].userName, "USER3");
  EXPECT_EQ(engine_.connects[3].password, "pw");
}

// Cancel on the first dialog must stop the open at once, with the refusal from the single connect
// as its result.
TEST_F(SessionDialogsTest, ACancelledLoginDialogEndsTheLoop) {
  ConfigureServer("SRV");
  engine_.connectResults = {kResultInvalidUserPassword};
  face_.OnShowModal([](forms::TCustomForm& form) {
    dynamic_cast<TZELoginDialog&>(form).BitBtn2->UserClick();
  });
  TzeClientSession session(nullptr, &engine_, nullptr, nullptr, nullptr);
  EXPECT_EQ(session.ClientSessionOpen(), kResultInvalidUserPassword);
  EXPECT_EQ(engine_.connects.size(), 1u);
  EXPECT_EQ(face_.ShownForms().size(), 1u);
}

// BorderIcons of 0 means the pick dialog has no frame buttons. The label check only needs one
// "Login to:" label among its controls.
TEST_F(SessionDialogsTest, ThePickServerDialogAsBuilt) {
  std::unique_ptr<TZEPickServerDlg> dialog(
      forms::NewForm<TZEPickServerDlg>(&forms::Application()));
  EXPECT_EQ(dialog->Name(), "ZEPickServerDlg");
  EXPECT_EQ(dialog->Caption(), "ZovadEzare Server Selection");
  EXPECT_EQ(dialog->BorderStyle(), forms::bsDialog);
  EXPECT_EQ(dialog->BorderIcons(), 0);
  EXPECT_EQ(dialog->CBNames->Style(), forms::csDropDownList);
  EXPECT_EQ(dialog->OKBtn->Kind(), forms::bkOK);
  EXPECT_EQ(dialog->OKBtn->ModalResult(), forms::mrOk);
  bool labelled = false;
  for (int i = 0; i < dialog->ControlCount(); ++i) {
    auto* label = dynamic_cast<forms::TLabel*>(dialog->Controls(i));
    labelled = labelled || (label != nullptr && label->Caption() == "Login to:");
  }
  EXPECT_TRUE(labelled);
}

// The search answers with three names, one of them twice. The test expects the combo box to offer
// the two distinct names in sorted order, with the first one selected.
TEST_F(SessionDialogsTest, TwoServersAreOfferedAndTheChoiceIsCalled) {
  engine_.servers = {"ZULU@10.0.0.2", "ALFA@10.0.0.1", "ZULU@10.0.0.2"};
  std::vector<std::string> offered;
  int firstSelected = -1;
  face_.OnShowModal([&](forms::TCustomForm& form) {
    auto& pick = dynamic_cast<TZEPickServerDlg&>(form);
    for (int i = 0; i < pick.CBNames->Items().Count(); ++i) {
      offered.push_back(pick.CBNames->Items()[i]);
    }
    firstSelected = pick.CBNames->ItemIndex();
    pick.CBNames->UserSelect(1);
    pick.OKBtn->UserClick();
  });
  TzeClientSession session(nullptr, &engine_, nullptr, nullptr, nullptr);
  EXPECT_EQ(session.ClientSessionOpen(), kResultOk);
  EXPECT_EQ(offered, (std::vector<std::string>{"ALFA@10.0.0.1", "ZULU@10.0.0.2"}));
  EXPECT_EQ(firstSelected, 0);
  EXPECT_EQ(engine_.connects.at(0).server, "ZULU@10.0.0.2");
}

// Closing the pick dialog without OK ends the open with kResultServerNotFound before any connect
// is made.
TEST_F(SessionDialogsTest, TwoServersAndACancelledChoiceGive2C0E) {
  engine_.servers = {"A@10.0.0.1", "B@10.0.0.2"};
  // Closed from its frame: no OK.
  face_.OnShowModal([](forms::TCustomForm& form) { form.UserClose(); });
  TzeClientSession session(nullptr, &engine_, nullptr, nullptr, nullptr);
  EXPECT_EQ(session.ClientSessionOpen(), kResultServerNotFound);
  EXPECT_EQ(face_.ShownForms().size(), 1u);
  EXPECT_EQ(face_.ShownForms()[0].caption, "ZovadEzare Server Selection");
  EXPECT_TRUE(engine_.connects.empty());
}

// The two answers are the same name, which leaves one server. That one is connected to directly,
// without a dialog.
TEST_F(SessionDialogsTest, OneServerFoundShowsNoDialog) {
  engine_.servers = {"ONLY@10.0.0.3", "ONLY@10.0.0.3"};
  TzeClientSession session(nullptr, &engine_, nullptr, nullptr, nullptr);
  EXPECT_EQ(session.ClientSessionOpen(), kResultOk);
  EXPECT_TRUE(face_.ShownForms().empty());
  EXPECT_EQ(engine_.connects.at(0).server, "ONLY@10.0.0.3");
}

}  // namespace
}  // namespace ze
