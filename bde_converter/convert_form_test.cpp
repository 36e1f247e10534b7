// The converter's window without a server: its texts, the product choice, the passwords it hands
// the engine, the directory scan, a product directory that is not there or has no Windows path of
// its own, and the start-up failure.
#include "bde_converter/convert_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bde_converter/pradel_program.h"
#include "platform/bde/bde_test_support.h"
#include "platform/bde/engine.h"
#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"

namespace pradel {
namespace {

namespace fs = std::filesystem;

// Each test gets its own configuration directory, whose platform.ini maps drive C to a temporary
// folder, along with headless forms and message boxes and the components unit, so nothing reaches
// a real screen or drive.
class ConvertFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the session's passwords on both sides keeps one test's passwords from opening
    // another test's tables.
    bde::Session().RemoveAllPasswords();
    // With C mapped to drive_, every "C:\BREVANT\..." path in these tests resolves inside the
    // temporary folder.
    std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << drive_.str() << "\n";
  }
  void TearDown() override {
    bde::Session().RemoveAllPasswords();
    // Some tests change the working directory, and without this step later tests would resolve
    // relative paths from a folder that is deleted afterwards.
    fs::current_path(startedIn_);
  }

  std::unique_ptr<TfrmConvert> NewWindow() {
    // The window is created with no owner, so the returned unique_ptr owns it, and reset()
    // destroys it before a fresh one is made.
    std::unique_ptr<TfrmConvert> form(forms::NewForm<TfrmConvert>(nullptr));
    form->Show();
    return form;
  }

  // The directory typed and the run started: one box, as the alias builder shows it, and the
  // window as it was, without asking the server anything (so nothing is registered).
  void ExpectRefused(TfrmConvert& form, const std::string& directory) {
    // Because the same window is refused repeatedly, the box list is cleared first so the count of
    // one covers only this click.
    boxes_.Clear();
    // Clearing before typing leaves exactly `directory` in the edit, including "" and blanks.
    ASSERT_TRUE(form.editDirFull->UserClearText());
    ASSERT_TRUE(form.editDirFull->UserType(directory));
    ASSERT_TRUE(form.btnStart->UserClick()) << directory;
    ASSERT_EQ(boxes_.Boxes().size(), 1u) << directory;
    EXPECT_EQ(boxes_.Boxes()[0],
              (forms::TMsgBox{forms::TMsgBoxKind::mbkError, forms::TMsgBoxButtons::mbbOk,
                              "Diret\xf3rio n\xe3o existe!", "Error"}))
        << directory;
    EXPECT_FALSE(form.Running());
    // The typed text must stay as typed, not be replaced by a full path.
    EXPECT_EQ(form.editDirFull->Text(), directory);
    // After a refusal, the directory, protocol and start controls are usable again.
    for (forms::TControl* ready : std::initializer_list<forms::TControl*>{
             form.btnStart, form.gbDirectory, form.comboProtocol}) {
      EXPECT_TRUE(ready->Enabled()) << ready->Name();
    }
    // The progress display never appears for a refused run.
    for (forms::TControl* hidden : std::initializer_list<forms::TControl*>{
             form.LabelDisplayConvert, form.ProgressBar, form.LabelDados}) {
      EXPECT_FALSE(hidden->Visible()) << hidden->Name();
    }
    const ze::TzeCommsEngine* engine = ze::FindAutomaticCommsEngine();
    // The automatic engine may not exist at all; either that or an inactive one shows that no
    // server connection was made.
    EXPECT_TRUE(engine == nullptr || !engine->Active()) << directory;
  }

  // Being const and initialized at construction, this captures the directory before any test body
  // changes it, for TearDown to return to.
  const fs::path startedIn_ = fs::current_path();
  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  ze::TzeZedbUnit components_;
};

// The default state of the window before any choice is made.
TEST_F(ConvertFormTest, TheWindowAsTheUserFindsIt) {
  auto form = NewWindow();
  // Windows-1252 bytes: "ã" is 0xE3, "á" 0xE1, "ó" 0xF3, "ç" 0xE7, "é" 0xE9.
  EXPECT_EQ(form->Caption(), "BREVANTIS - Conversor BDE para ZOVADEZARE Vers\xe3o 1.01");
  EXPECT_EQ(form->ClientWidth(), 503);
  EXPECT_EQ(form->ClientHeight(), 212);
  EXPECT_EQ(form->BorderStyle(), forms::bsToolWindow);
  EXPECT_EQ(form->BorderIcons(), forms::biSystemMenu);
  EXPECT_EQ(form->Position(), forms::poScreenCenter);

  struct Product {
    forms::TRadioButton* button;
    const char* caption;
    const char* hint;
    bool enabled;
  };
  // Only Folha is disabled, and each hint is the code ProductCode reports once that button is
  // chosen. The Contábil caption is split into two literals because a hex escape would otherwise
  // swallow the following "b".
  for (const Product& p : {Product{form->rbZpdq, "Tarvo &Zpdq", "ZPDQ", true},
                           Product{form->rbFiscal, "Tarvo &Fiscal", "ZRB", true},
                           Product{form->rbContabil, "Tarvo &Cont\xe1" "bil", "ZWN", true},
                           Product{form->rbFolha, "Tarvo Fo&lha", "ZJV", false}}) {
    EXPECT_EQ(p.button->Caption(), p.caption);
    EXPECT_EQ(p.button->Hint(), p.hint);
    EXPECT_EQ(p.button->Enabled(), p.enabled) << p.caption;
    EXPECT_EQ(p.button->Parent(), form->GroupBox1);
    EXPECT_FALSE(p.button->Checked());
  }
  EXPECT_EQ(form->GroupBox1->Caption(), "Especifique o Sistema");
  EXPECT_EQ(form->gbDirectory->Caption(), "Diret\xf3rios");
  EXPECT_EQ(form->Label1->Caption(), "\"Localiza\xe7\xe3o dos Arquivos do Sistema\"");
  EXPECT_EQ(form->Label2->Caption(), "\"Empresa(s) para convers\xe3o\"");
  EXPECT_EQ(form->Label4->Caption(), "at\xe9");
  EXPECT_EQ(form->editDirFull->Text(), "C:\\BREVANT\\");
  for (forms::TMaskEdit* edit : {form->startEmp, form->endEmp}) {
    EXPECT_EQ(edit->EditMask(), "999;0; ");
    EXPECT_EQ(edit->MaxLength(), 3);
    EXPECT_EQ(edit->Parent(), form->gbDirectory);
  }
  // The default company range covers every code, 001 through 999.
  EXPECT_EQ(form->startEmp->Text(), "001");
  EXPECT_EQ(form->endEmp->Text(), "999");
  EXPECT_EQ(form->Label3->Caption(), "Protocolo :");
  EXPECT_EQ(form->comboProtocol->Style(), forms::csDropDownList);
  EXPECT_EQ(form->comboProtocol->Items().Items(),
            (std::vector<std::string>{"Monousu\xe1rio", "TPC/IP", "IPX/SPX", "NetBios"}));
  EXPECT_EQ(form->comboProtocol->ItemIndex(), 0);
  EXPECT_EQ(form->btnStart->Caption(), "Iniciar");
  // Start stays disabled until a product is chosen, as the next test shows.
  EXPECT_FALSE(form->btnStart->Enabled());
  EXPECT_EQ(form->BitBtn2->Caption(), "&Fechar");
  EXPECT_EQ(form->BitBtn2->Kind(), forms::bkClose);
  EXPECT_EQ(form->LabelDados->Caption(), "Transportando dados ...");
  EXPECT_EQ(form->LabelDisplayConvert->Caption(), "Procurando Arquivos :");
  EXPECT_EQ(form->LabelConvert->Caption(), "");
  EXPECT_EQ(form->LabelDisplayConvert->Parent(), form->Panel1);
  EXPECT_EQ(form->Panel1->BevelOuter(), forms::bvNone);
  EXPECT_EQ(form->ProgressBarDados->ForeColor(), forms::clLime);
  EXPECT_EQ(form->ProgressBar->Step(), 1);
  EXPECT_EQ(form->ProgressBar->Max(), 100);
  for (forms::TControl* hidden : std::initializer_list<forms::TControl*>{
           form->LabelDados, form->ProgressBarDados, form->ProgressBar,
           form->LabelDisplayConvert}) {
    EXPECT_FALSE(hidden->Visible()) << hidden->Name();
  }
  EXPECT_TRUE(form->TableZE->Exclusive());
  EXPECT_EQ(form->TableZE->SessionName(), "[automatic]");
  // No product code exists before a button is clicked.
  EXPECT_EQ(form->ProductCode(), "");
}

TEST_F(ConvertFormTest, AProductTakesItsDirectoryFromTheEnginesAlias) {
  // The alias "zwn" is written in lower case, yet the product looks up ZWN and still finds it.
  std::ofstream(config_.path() / "bde.ini")
      << "[Aliases]\nzwn=C:\\BREVANT\\CONTABIL\nZPDQ=C:\\BREVANT\\ZPDQ\n";
  auto form = NewWindow();
  ASSERT_TRUE(form->rbContabil->UserClick());
  EXPECT_EQ(form->editDirFull->Text(), "C:\\BREVANT\\CONTABIL");
  EXPECT_EQ(form->ProductCode(), "ZWN");
  EXPECT_TRUE(form->btnStart->Enabled());
  // An alias the engine does not know leaves the directory for the user to type.
  ASSERT_TRUE(form->rbFiscal->UserClick());
  EXPECT_EQ(form->editDirFull->Text(), "");
  EXPECT_EQ(form->ProductCode(), "ZRB");
  // A disabled button refuses the click and leaves the chosen product unchanged.
  EXPECT_FALSE(form->rbFolha->UserClick());
  EXPECT_EQ(form->ProductCode(), "ZRB");
  // A product without an alias is not an error, so no box appears.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ConvertFormTest, TheSessionGetsThePasswordsOfTheSettings) {
  testing_support::TempDir tables;
  bde::testing::CopyFixture("encrypt", "encrypted", tables.path());
  auto encrypted = bde::testing::TableOf(tables.path(), "encrypted.db");
  // The program's own passwords do not open this table; the one in the settings does.
  auto form = NewWindow();
  EXPECT_THROW(encrypted->Open(), bde::EDBEngineError);
  // The first window is destroyed before the settings are written, so the second window picks up
  // Password2 when it is created.
  form.reset();
  std::ofstream(config_.path() / "bde.ini") << "[Session]\nPassword2=123\n";
  form = NewWindow();
  encrypted->Open();
  EXPECT_EQ(encrypted->RecordCount(), 4);
}

TEST_F(ConvertFormTest, ScanListsParadoxFilesByNameInUpperCase) {
  const fs::path dir = drive_.path() / "Brevant" / "Contabil" / "Gerais";
  // A directory whose name ends in .db is listed along with the files.
  fs::create_directories(dir / "velho.db");  // a directory that matches is listed too
  // Names are matched on the .db extension regardless of case, while .txt and .dbf are skipped.
  for (const char* name : {"cgpl.db", "CGEMP.DB", "leia.txt", "Bcc.Db", "x.dbf"}) {
    std::ofstream(dir / name) << "x";
  }
  auto form = NewWindow();
  const auto files = form->ScanDbFiles("C:\\BREVANT\\CONTABIL\\GERAIS");
  ASSERT_TRUE(files.has_value());
  // The list is sorted and upper-cased, and each name is joined to the directory as typed with a
  // "\".
  EXPECT_EQ(*files, (std::vector<std::string>{"C:\\BREVANT\\CONTABIL\\GERAIS\\BCC.DB",
                                              "C:\\BREVANT\\CONTABIL\\GERAIS\\CGEMP.DB",
                                              "C:\\BREVANT\\CONTABIL\\GERAIS\\CGPL.DB",
                                              "C:\\BREVANT\\CONTABIL\\GERAIS\\VELHO.DB"}));
  // The scan shows the directory it is reading.
  EXPECT_EQ(form->LabelConvert->Caption(), "C:\\BREVANT\\CONTABIL\\GERAIS");
  // A missing directory and a plain file both give no value, while an empty directory gives an
  // empty list, which keeps "cannot read" apart from "nothing to convert".
  EXPECT_FALSE(form->ScanDbFiles("C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001").has_value());
  std::ofstream(dir / "EMP002") << "a file, not a directory";
  EXPECT_FALSE(form->ScanDbFiles("C:\\BREVANT\\CONTABIL\\GERAIS\\EMP002").has_value());
  fs::create_directories(dir / "EMP003");
  const auto empty = form->ScanDbFiles("C:\\BREVANT\\CONTABIL\\GERAIS\\EMP003");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// A directory that is blank or not there is refused.
TEST_F(ConvertFormTest, AProductDirectoryThatIsNotThereEndsTheClickWithItsBoxAlone) {
  // The alias only fills the edit; each case below types over it.
  std::ofstream(config_.path() / "bde.ini") << "[Aliases]\nZWN=C:\\BREVANT\\CONTABIL\n";
  fs::create_directories(drive_.path() / "BREVANT" / "CONTABIL" / "GERAIS");
  std::ofstream(drive_.path() / "BREVANT" / "LEIA.TXT") << "a file, not a directory";
  auto form = NewWindow();
  ASSERT_TRUE(form->rbContabil->UserClick());
  // The cases are blanks, a missing folder with and without a trailing "\", a file, an unmapped
  // drive, and a relative name that exists nowhere.
  for (const char* directory : {"", "   ", "C:\\BREVANT\\NAOEXISTE", "C:\\BREVANT\\NAOEXISTE\\",
                                "C:\\BREVANT\\LEIA.TXT", "Q:\\BREVANT\\CONTABIL", "NAOEXISTE"}) {
    ExpectRefused(*form, directory);
  }
}

// So is a directory that has no Windows path of its own: one that Windows-1252 cannot spell, or
// that Windows would spell without its last dot, where a sibling answers to that spelling; and
// another machine's share, which would be taken for a folder of this drive.
TEST_F(ConvertFormTest, AProductDirectoryThatWouldNameAnotherFolderIsRefused) {
  // "NOTES." and "NOTES" are siblings, so the dotted folder has no spelling of its own.
  for (const char* folder : {"BREVANT/CONTABIL", "日本", "中国", "NOTES.", "NOTES"})
    fs::create_directories(drive_.path() / folder);
  auto form = NewWindow();
  ASSERT_TRUE(form->rbContabil->UserClick());
  const struct {
    fs::path at;
    const char* directory;
  } rows[] = {
      {drive_.path() / "日本", "."},
      {drive_.path() / "NOTES.", "."},
      {drive_.path(), "\\/BREVANT/CONTABIL"},
  };
  for (const auto& row : rows) {
    // TearDown restores the working directory changed here.
    fs::current_path(row.at);
    ExpectRefused(*form, row.directory);
  }
}

TEST_F(ConvertFormTest, AnEngineThatCannotStartEndsTheProgramWithAFailure) {
  // This setting makes the engine's start-up fail.
  std::ofstream(config_.path() / "bde.ini") << "[Engine]\nStartupFails=1\n";
  EXPECT_EQ(RunPradel(), kEngineStartupFailedExitCode);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0],
            (forms::TMsgBox{forms::TMsgBoxKind::mbkError, forms::TMsgBoxButtons::mbbOk,
                            "Falha na inicializa\xe7\xe3o do BDE ( Borland Database Engine ) !",
                            "Error"}));
  // No window is shown and no main form is set, so the failure ends the program before the loop
  // starts.
  EXPECT_TRUE(face_.ShownForms().empty());
  EXPECT_EQ(forms::Application().MainForm(), nullptr);
}

}  // namespace
}  // namespace pradel
