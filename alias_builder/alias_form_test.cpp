// The alias builder's window without a server: its texts, a missing product directory and the
// protocol typed into its box. Neither connects to anything.
#include "alias_builder/alias_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/testing/test_support.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"

namespace vasko {
namespace {

// Each test builds its own window with no server behind it, over headless forms and message boxes,
// so every box the code shows is recorded in boxes_ rather than shown.
class AliasFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The [Drives] entry points drive C at the empty temporary directory, so every product
    // directory below "C:" is missing and each run stops before Reconnect.
    std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << drive_.str() << "\n";
    // The window has no owner; form_ deletes it at the end of the test.
    form_.reset(forms::NewForm<TForm1>(nullptr));
    // Showing the window runs FormShow, which chooses protocol item 0; TheWindowAsTheUserFindsIt
    // checks this.
    form_->Show();
  }

  // Only Reconnect opens this engine, so this reads whether a run got as far as connecting.
  bool Connected() const { return ze::FindAutomaticCommsEngine()->Active(); }

  // Members are destroyed in reverse order, so form_ goes first, while the component unit, the
  // headless faces and the config directory still exist.
  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  ze::TzeZedbUnit components_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(AliasFormTest, TheWindowAsTheUserFindsIt) {
  // Windows-1252 bytes: "ã" is 0xE3, "Á" 0xC1, "á" 0xE1.
  EXPECT_EQ(form_->Caption(), "Brevantis - Construtor de Alias  Vers\xe3o 1.00");
  EXPECT_EQ(form_->BorderIcons(), forms::biSystemMenu | forms::biMinimize);
  EXPECT_EQ(form_->Position(), forms::poScreenCenter);
  EXPECT_EQ(form_->Label2->Caption(), "Protocolo");
  EXPECT_EQ(form_->Label1->Caption(), "Unidade");
  EXPECT_EQ(form_->BitBtn1->Caption(), "Iniciar");
  EXPECT_EQ(form_->BitBtn1->Kind(), forms::bkOK);
  EXPECT_EQ(form_->cboProtocol->Style(), forms::csDropDown);
  EXPECT_EQ(form_->cboProtocol->Items().Items(),
            (std::vector<std::string>{"MONOUSU\xc1RIO", "TCP/IP", "IPX/SPX", "NETBIOS"}));
  EXPECT_EQ(form_->cboProtocol->ItemIndex(), 0);  // chosen when the window is shown
  EXPECT_EQ(form_->Sistema->Caption(), "Sistema");
  EXPECT_EQ(form_->Sistema->Columns(), 2);
  EXPECT_EQ(form_->Sistema->Items().Items(),
            (std::vector<std::string>{"Tarvo Fiscal", "Tarvo Cont\xe1"
                                                      "bil",
                                      "Tarvo ZPDQ", "Tarvo Folha"}));
  EXPECT_EQ(form_->Sistema->ItemIndex(), 0);
  EXPECT_EQ(form_->sDrive->Text(), "C:");
  EXPECT_EQ(form_->sDrive->MaxLength(), 2);
  EXPECT_EQ(form_->sDrive->CharCase(), forms::ecUpperCase);
  EXPECT_TRUE(form_->StatusBar1->SimplePanel());
  EXPECT_FALSE(form_->StatusBar1->SizeGrip());
  EXPECT_FALSE(form_->StatusBar1->Visible());
  EXPECT_EQ(form_->TableZE->SessionName(), "[automatic]");
  EXPECT_FALSE(form_->TableZE->Active());
}

TEST_F(AliasFormTest, AMissingProductDirectoryGivesItsBoxAlone) {
  ASSERT_TRUE(form_->sDrive->UserClearText());
  ASSERT_TRUE(form_->sDrive->UserType("c:"));
  // Item 1 is "Tarvo Contábil", whose directory "\BREVANT\CONTABIL" is missing under the temporary
  // drive.
  ASSERT_TRUE(form_->Sistema->UserSelect(1));
  ASSERT_TRUE(form_->BitBtn1->UserClick());
  // Only one box appears: BuildProductAliases returns false after its error box, so Run shows no
  // success box.
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0], (forms::TMsgBox{forms::TMsgBoxKind::mbkError,
                                               forms::TMsgBoxButtons::mbbOk,
                                               "Diret\xf3rio n\xe3o existe!", "Error"}));
  EXPECT_FALSE(form_->StatusBar1->Visible());
  // EndStatus ran in Run's finally step and left the status text as one space.
  EXPECT_EQ(form_->StatusBar1->SimpleText(), " ");
  EXPECT_TRUE(form_->Sistema->Focused());
  // BitBtn1Click's finally step enables the button again.
  EXPECT_TRUE(form_->BitBtn1->Enabled());
  EXPECT_FALSE(Connected());
}

TEST_F(AliasFormTest, TypedProtocolsAreTakenWhenTheyNameAnItem) {
  // "tcp/ip" differs from the item "TCP/IP" only in letter case. The edit leaves no item chosen,
  // so ChosenProtocol must find the item by its text and choose item 1.
  ASSERT_TRUE(form_->cboProtocol->UserEditText("tcp/ip"));
  ASSERT_EQ(form_->cboProtocol->ItemIndex(), -1);
  ASSERT_TRUE(form_->BitBtn1->UserClick());
  EXPECT_EQ(form_->cboProtocol->ItemIndex(), 1);
  // The product directory is missing: the run goes that far and no further.
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkError);
  boxes_.Clear();

  // "SPX" is only part of "IPX/SPX", so it names no item. ChosenProtocol returns -1, and the click
  // ends at the warning before the status line is shown or the button is disabled.
  ASSERT_TRUE(form_->cboProtocol->UserEditText("SPX"));
  ASSERT_TRUE(form_->BitBtn1->UserClick());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0],
            (forms::TMsgBox{forms::TMsgBoxKind::mbkWarning, forms::TMsgBoxButtons::mbbOk,
                            "Protocolo Inv\xe1lido !", "Warning"}));
  EXPECT_EQ(form_->cboProtocol->ItemIndex(), -1);
  EXPECT_FALSE(form_->StatusBar1->Visible());
  EXPECT_TRUE(form_->BitBtn1->Enabled());
  EXPECT_FALSE(Connected());
}

}  // namespace
}  // namespace vasko
