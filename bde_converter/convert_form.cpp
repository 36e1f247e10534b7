// TfrmConvert: its controls, the product choice and the run.
#include "bde_converter/convert_form.h"

#include <algorithm>
#include <cstdint>

#include "bde_converter/lib_keys.h"
#include "bde_converter/pradel_names.h"
#include "bde_converter/pradel_program.h"
#include "bde_converter/product_directory.h"
#include "bde_converter/table_copy.h"
#include "platform/bde/engine.h"
#include "platform/dataset/try_finally.h"
#include "platform/forms/application.h"
#include "platform/forms/message_boxes.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/format.h"
#include "platform/kernel/text.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"

namespace pradel {
namespace {

// The window's texts, written here in UTF-8 and shown in Windows-1252.
constexpr const char* kCaption = "BREVANTIS - Conversor BDE para ZOVADEZARE Versão 1.01";
constexpr const char* kSearching = "Procurando Arquivos :";
// ScanDbFiles puts kSearching in LabelDisplayConvert, and btnStartClick replaces it with
// kConverting once every file is collected.
constexpr const char* kConverting = "Convertendo :";
// Its three %s take the table name, the error message and the alias. "\r" breaks the box's text
// into lines.
constexpr const char* kTargetFailed =
    "Não foi possível inicializar tabela ZovadEzare [%s] !\r%s, data[%s]";
constexpr const char* kTemplateNotCopied = "O modelo %s não pôde ser copiado para %s (erro %d)";
constexpr const char* kUnreadValues =
    "Alguns valores não puderam ser lidos ou gravados e ficaram em branco na tabela ZovadEzare:";
constexpr const char* kMoreUnreadValues = "... e mais %d.";
constexpr const char* kNoDirectory = "Diretório não existe!";
constexpr const char* kWarningCaption = "Warning";
constexpr const char* kErrorCaption = "Error";
// The values left blank that a box lists one by one; the rest are counted.
constexpr size_t kUnreadValuesListed = 20;

std::string Ansi(const char* utf8) { return win::Utf8ToAnsi(utf8); }

template <class T>
T& Place(forms::TForm& form, forms::TWinControl& parent, const char* name, int left, int top,
         int width, int height) {
  T& control = forms::NewControl<T>(form, parent, name);
  control.SetBounds(left, top, width, height);
  return control;
}

// The hint carries the product code. ClickRadio uses it both to look up the engine's alias and as
// the run's code.
forms::TRadioButton& ProductButton(forms::TForm& form, forms::TGroupBox& group, const char* name,
                                   const char* caption, const char* hint, int top) {
  auto& button = Place<forms::TRadioButton>(form, group, name, 12, top, 160, 17);
  button.SetCaption(Ansi(caption));
  button.SetHint(hint);
  button.SetTabStop(true);
  return button;
}

// MaxLength 3 keeps the company number to three characters. CollectFiles reads the text as an
// integer.
forms::TMaskEdit& CompanyEdit(forms::TForm& form, forms::TGroupBox& group, const char* name,
                              int left, const char* initial) {
  auto& edit = Place<forms::TMaskEdit>(form, group, name, left, 76, 40, 21);
  edit.SetEditMask("999;0; ");
  edit.SetMaxLength(3);
  edit.SetText(initial);
  edit.SetTabStop(true);
  return edit;
}

}  // namespace

TfrmConvert::TfrmConvert(classes::TComponent* owner) : forms::TForm(owner) {
  SetName("frmConvert");
  SetCaption(Ansi(kCaption));
  SetBorderStyle(forms::bsToolWindow);
  SetBorderIcons(forms::biSystemMenu);
  SetPosition(forms::poScreenCenter);
  SetClientWidth(503);
  SetClientHeight(212);

  Image1 = &Place<forms::TImage>(*this, *this, "Image1", 8, 182, 0, 0);
  Image1->SetAutoSize(true);
  LabelDados = &Place<forms::TLabel>(*this, *this, "LabelDados", 8, 144, 140, 13);
  LabelDados->SetCaption("Transportando dados ...");
  LabelDados->Hide();
  Label3 = &Place<forms::TLabel>(*this, *this, "Label3", 8, 120, 60, 13);
  Label3->SetCaption("Protocolo :");
  ProgressBarDados = &Place<forms::TGauge>(*this, *this, "ProgressBarDados", 150, 142, 345, 16);
  ProgressBarDados->SetForeColor(forms::clLime);
  ProgressBarDados->SetProgress(0);
  ProgressBarDados->Hide();

  GroupBox1 = &Place<forms::TGroupBox>(*this, *this, "GroupBox1", 8, 4, 185, 106);
  GroupBox1->SetCaption("Especifique o Sistema");
  rbZpdq = &ProductButton(*this, *GroupBox1, "rbZpdq", "Tarvo &Zpdq", "ZPDQ", 20);
  rbFiscal = &ProductButton(*this, *GroupBox1, "rbFiscal", "Tarvo &Fiscal", "ZRB", 40);
  rbContabil = &ProductButton(*this, *GroupBox1, "rbContabil", "Tarvo &Contábil", "ZWN", 60);
  rbFolha = &ProductButton(*this, *GroupBox1, "rbFolha", "Tarvo Fo&lha", "ZJV", 80);
  rbFolha->SetEnabled(false);
  // All four buttons share ClickRadio. The cast holds because only these radio buttons are given
  // this handler.
  for (forms::TRadioButton* button : {rbZpdq, rbFiscal, rbContabil, rbFolha}) {
    button->OnClick = [this](classes::TComponent& sender) {
      ClickRadio(static_cast<forms::TRadioButton&>(sender));
    };
  }

  gbDirectory = &Place<forms::TGroupBox>(*this, *this, "gbDirectory", 200, 4, 295, 106);
  gbDirectory->SetCaption(Ansi("Diretórios"));
  Label1 = &Place<forms::TLabel>(*this, *gbDirectory, "Label1", 10, 16, 270, 13);
  Label1->SetCaption(Ansi("\"Localização dos Arquivos do Sistema\""));
  editDirFull = &Place<forms::TEdit>(*this, *gbDirectory, "editDirFull", 10, 32, 275, 21);
  editDirFull->SetText("C:\\BREVANT\\");
  editDirFull->SetTabStop(true);
  Label2 = &Place<forms::TLabel>(*this, *gbDirectory, "Label2", 10, 60, 270, 13);
  Label2->SetCaption(Ansi("\"Empresa(s) para conversão\""));
  startEmp = &CompanyEdit(*this, *gbDirectory, "startEmp", 10, "001");
  Label4 = &Place<forms::TLabel>(*this, *gbDirectory, "Label4", 58, 80, 24, 13);
  Label4->SetCaption(Ansi("até"));
  endEmp = &CompanyEdit(*this, *gbDirectory, "endEmp", 84, "999");

  ProgressBar = &Place<forms::TProgressBar>(*this, *this, "ProgressBar", 8, 164, 487, 12);
  ProgressBar->SetMin(0);
  ProgressBar->SetMax(100);
  ProgressBar->SetStep(1);
  ProgressBar->Hide();

  btnStart = &Place<forms::TBitBtn>(*this, *this, "btnStart", 334, 182, 75, 25);
  btnStart->SetCaption("Iniciar");
  // The button stays disabled until ClickRadio enables it, so a click on it comes after a product
  // code has been set.
  btnStart->SetEnabled(false);
  btnStart->SetTabStop(true);
  btnStart->OnClick = [this](classes::TComponent&) { btnStartClick(); };
  BitBtn2 = &Place<forms::TBitBtn>(*this, *this, "BitBtn2", 420, 182, 75, 25);
  BitBtn2->SetKind(forms::bkClose);
  BitBtn2->SetCaption("&Fechar");
  BitBtn2->SetTabStop(true);

  Panel1 = &Place<forms::TPanel>(*this, *this, "Panel1", 200, 114, 295, 26);
  Panel1->SetBevelOuter(forms::bvNone);
  LabelDisplayConvert = &Place<forms::TLabel>(*this, *Panel1, "LabelDisplayConvert", 0, 0, 130, 13);
  LabelDisplayConvert->SetAlignment(forms::taLeftJustify);
  LabelDisplayConvert->SetCaption(kSearching);
  LabelDisplayConvert->Hide();
  LabelConvert = &Place<forms::TLabel>(*this, *Panel1, "LabelConvert", 0, 13, 295, 13);
  LabelConvert->SetAlignment(forms::taLeftJustify);
  LabelConvert->SetCaption("");

  comboProtocol = &Place<forms::TComboBox>(*this, *this, "comboProtocol", 70, 116, 123, 21);
  // csDropDownList lets only the listed items be chosen. Reconnect casts the chosen index straight
  // to the protocol type.
  comboProtocol->SetStyle(forms::csDropDownList);
  comboProtocol->Items().Assign({Ansi("Monousuário"), "TPC/IP", "IPX/SPX", "NetBios"});
  comboProtocol->SetTabStop(true);

  // TableBDE is held by the unique_ptr and freed with the form. TableZE is created with the form
  // as its owner.
  TableBDE = std::make_unique<bde::TTable>("TableBDE");
  TableZE = new ze::TzeTable(this);
  TableZE->SetName("TableZE");
  TableZE->SetExclusive(true);
  TableZE->SetSessionName(ze::kAutomaticName);

  OnCreate = [this](classes::TComponent&) { FormCreate(); };
  // FormClose can keep the window open while a run goes on.
  OnClose = [this](classes::TComponent&, forms::TCloseAction& action) { FormClose(action); };
}

TfrmConvert::~TfrmConvert() = default;

void TfrmConvert::FormCreate() {
  for (const std::string& password : bde::ConfiguredSessionPasswords()) {
    bde::Session().AddPassword(password);
  }
  comboProtocol->SetItemIndex(0);
}

void TfrmConvert::ClickRadio(forms::TRadioButton& sender) {
  editDirFull->SetText(GetBdeAliasPath(sender.Hint()));
  // The code is the same hint string that was looked up as the alias.
  productCode_ = sender.Hint();
  // During a run the run gives the button back when it ends; a second run must not start inside
  // this one.
  if (!running_) btnStart->SetEnabled(true);
}

void TfrmConvert::FormClose(forms::TCloseAction& action) {
  if (!running_) return;
  // caNone keeps the window open. EndRun sees closeAsked_ and calls Close after clearing running_,
  // so this handler then lets the window close.
  action = forms::caNone;
  closeAsked_ = true;
}

// Clicks and close requests are handled inside this call. This is why running_ guards
// btnStartClick, ClickRadio and FormClose.
void TfrmConvert::LetWindowRepaint() { forms::Application().ProcessMessages(); }

std::optional<std::vector<std::string>> TfrmConvert::ScanDbFiles(const std::string& directory) {
  if (!win::DirectoryExists(directory)) return std::nullopt;
  LabelDisplayConvert->SetCaption(kSearching);
  LabelConvert->SetCaption(directory);
  LetWindowRepaint();
  std::vector<std::string> files;
  const std::string prefix = IncludeBackslash(directory);
  for (const win::SearchRec& entry : win::ListFiles(prefix + "*.db", win::faAnyFile)) {
    LetWindowRepaint();
    // Drops entries such as "." (size 1) and ".." (size 2), and any name without a dot.
    if (entry.Name.find('.') != std::string::npos && entry.Name.size() > 2) {
      // The file is kept as its full path in upper case, so ConvertFile can take its directory
      // back as the BDE database name.
      files.push_back(rtl::AnsiUpperCase(prefix + entry.Name));
    }
  }
  return files;
}

void TfrmConvert::Reconnect() {
  // The default session is closed before the engine and opened again after it, so the reopened
  // session runs over the engine with the newly chosen protocol.
  if (ze::TzeSession* session = ze::FindDefaultSession()) session->ForceClose();
  ze::TzeCommsEngine* engine = ze::FindAutomaticCommsEngine();
  if (engine == nullptr) engine = &ze::GetDefaultCommsEngineChecked();
  engine->ForceClose();
  engine->SetProtocol(static_cast<ze::TzeProtocolType>(comboProtocol->ItemIndex()));
  engine->Open();
  ze::DefaultSession().Open();
}

void TfrmConvert::AddMissingAlias(const std::string& alias, const std::string& path) {
  ze::TzeSession* session = TableZE->GetSession();
  if (session == nullptr) session = &ze::DefaultSession();
  if (!session->IsAlias(alias)) session->AddAlias(alias, path);
}

void TfrmConvert::ScanAliasDirectory(const std::string& directory, const std::string& alias,
                                     std::vector<TRunFile>& files) {
  const auto found = ScanDbFiles(directory);
  // A missing directory gets no alias and adds no files.
  if (!found) return;
  AddMissingAlias(alias, directory);
  for (const std::string& file : *found) files.push_back({file, alias});
}

void TfrmConvert::CollectFiles(const std::string& root, const std::string& code,
                               std::vector<TRunFile>& files) {
  if (const auto found = ScanDbFiles(GeraisDirectory(root))) {
    // GERAIS files are only listed here. Their alias was already added by btnStartClick.
    for (const std::string& file : *found) files.push_back({file, GeraisAlias(code)});
  }
  const int64_t first = rtl::StrToInt(startEmp->Text());
  const int64_t last = rtl::StrToInt(endEmp->Text());
  // Both ends are included. For example, 001 to 003 scans companies 1, 2 and 3, and each of them
  // together with every year in kYears. A first number above the last scans no company.
  for (int64_t n = first; n <= last; ++n) {
    const std::string company = PadNumber(n, 3);
    ScanAliasDirectory(CompanyDirectory(root, company), CompanyAlias(code, company), files);
    for (int year : kYears) {
      ScanAliasDirectory(YearDirectory(root, company, year), YearAlias(code, company, year),
                         files);
    }
  }
}

void TfrmConvert::OpenTargetTable(const std::string& databaseName, const std::string& tableName) {
  TableZE->SetDatabaseName(databaseName);
  TableZE->SetTableName(tableName);
  try {
    TableZE->Open();
  } catch (const rtl::Exception& e) {
    // The target's open error is thrown again with the table name and alias, in the kTargetFailed
    // form.
    throw rtl::Exception(rtl::Format(
        Ansi(kTargetFailed), {TableZE->TableName(), e.Message(), TableZE->DatabaseName()}));
  }
}

void TfrmConvert::ConvertFile(const TRunFile& file, const std::string& root,
                              std::vector<std::string>& unreadValues) {
  // The run's bar steps as each file starts, before the file can be skipped.
  ProgressBar->StepIt();
  LabelConvert->SetCaption(file.fileName);
  LetWindowRepaint();
  const std::string name = rtl::ExtractFileName(file.fileName);
  const std::string base = SplitFileName(name);
  const std::string templateFile = TemplateFileName(root, base);
  const std::string destination = DestinationFileName(file.fileName, base);
  // A file with no template, or whose template is the destination itself, is skipped without a
  // message and its records are not copied.
  if (!win::FileExists(templateFile) || templateFile == destination) return;
  // A copy that failed would leave an older table in place, whose fields may no longer be the
  // template's: the records would go in with values missing.
  if (!win::CopyFile(templateFile, destination, false)) {
    const std::string reason = rtl::Format(
        Ansi(kTemplateNotCopied),
        {templateFile, destination, static_cast<int>(win::LastOsError())});
    throw rtl::Exception(rtl::Format(Ansi(kTargetFailed), {base, reason, file.databaseName}));
  }
  db::TryFinally(
      [&] {
        TableBDE->SetDatabaseName(rtl::ExtractFilePath(file.fileName));
        TableBDE->SetTableName(name);
        TableBDE->Open();
        OpenTargetTable(file.databaseName, base + ".zed");
        LabelDados->Show();
        ProgressBarDados->Show();
        // The gauge runs from 0 to the source's record count. Each copied record adds 1 to it.
        ProgressBarDados->SetMaxValue(TableBDE->RecordCount());
        ProgressBarDados->SetProgress(0);
        TableBDE->First();
        try {
          // The copied template is emptied before records go in. A failure here is reported under
          // the BDE table's name.
          TableZE->EmptyTable();
        } catch (const rtl::Exception& e) {
          throw rtl::Exception(ConvertFailedMessage(TableBDE->TableName(), e.Message()));
        }
        // Values that cannot be read or written are added to unreadValues, and EndRun lists them
        // in one box at the end of the run.
        CopyRecords(
            *TableBDE, TableBDE->TableName(), *TableZE,
            [this] {
              ProgressBarDados->AddProgress(1);
              LetWindowRepaint();
            },
            unreadValues);
      },
      [&] {
        // This runs even when an open, the emptying or the copy throws: both tables close and the
        // record gauge is hidden before the error leaves ConvertFile.
        TableBDE->Close();
        TableZE->Close();
        ProgressBarDados->Hide();
        LabelDados->Hide();
      });
}

void TfrmConvert::btnStartClick() {
  // This guards a call that comes in while a run's messages are being processed.
  if (running_) return;
  // What the run works on is taken once: a product chosen meanwhile is for the next run. The
  // server resolves an alias's path on its own, so the aliases get the full path that the
  // directory names here, never one relative to this program's current directory.
  const std::string directory = FullProductDirectory(editDirFull->Text());
  const std::string root = IncludeBackslash(directory);
  const std::string code = productCode_;
  // The product's aliases would be registered for a folder that is not there (or that the server
  // cannot find), and a later run keeps them: the run does not start, and the server is not asked
  // anything.
  if (directory.empty() || !win::DirectoryExists(directory)) {
    forms::MessageBox(Ansi(kNoDirectory), kErrorCaption, forms::TMsgBoxKind::mbkError,
                      forms::TMsgBoxButtons::mbbOk);
    return;
  }
  // This is set before anything that processes messages, so close requests and product clicks from
  // then on see a run in progress.
  running_ = true;
  std::vector<std::string> unreadValues;
  LabelDisplayConvert->Show();
  LabelConvert->Show();
  ProgressBar->Show();
  gbDirectory->SetEnabled(false);
  btnStart->SetEnabled(false);
  comboProtocol->SetEnabled(false);
  ProgressBar->SetPosition(0);
  db::TryFinally(
      [&] {
        Reconnect();
        ze::TzeSession& session = ze::DefaultSession();
        // The product and GERAIS aliases go straight through the default session that Reconnect
        // opened. CollectFiles adds the company and year aliases.
        if (!session.IsAlias(code)) session.AddAlias(code, directory);
        if (!session.IsAlias(GeraisAlias(code))) {
          session.AddAlias(GeraisAlias(code), GeraisDirectory(root));
        }
        std::vector<TRunFile> files;
        CollectFiles(root, code, files);
        // One step per file, each as the file starts: the last file shows the bar full.
        ProgressBar->SetMax(static_cast<int>(files.size()));
        ProgressBar->SetPosition(0);
        LabelDisplayConvert->SetCaption(kConverting);
        // A file that throws ends the run there: the files after it are not converted, and EndRun
        // still restores the window.
        for (const TRunFile& file : files) ConvertFile(file, root, unreadValues);
      },
      [&] { EndRun(unreadValues); });
}

// The window's inputs and running_ are restored before the warning box. Close is called last, so a
// close asked for during the run happens only after the box.
void TfrmConvert::EndRun(const std::vector<std::string>& unreadValues) {
  LabelConvert->Hide();
  LabelDisplayConvert->Hide();
  ProgressBar->Hide();
  gbDirectory->SetEnabled(true);
  btnStart->SetEnabled(true);
  comboProtocol->SetEnabled(true);
  running_ = false;
  if (!unreadValues.empty()) {
    std::string text = Ansi(kUnreadValues);
    const size_t listed = std::min(unreadValues.size(), kUnreadValuesListed);
    for (size_t i = 0; i < listed; ++i) text += "\r" + unreadValues[i];
    if (unreadValues.size() > listed) {
      text += "\r" + rtl::Format(Ansi(kMoreUnreadValues),
                                 {static_cast<int>(unreadValues.size() - listed)});
    }
    forms::MessageBox(text, kWarningCaption, forms::TMsgBoxKind::mbkWarning,
                      forms::TMsgBoxButtons::mbbOk);
  }
  if (closeAsked_) {
    // The flag is cleared before Close, so a later run does not close the window again.
    closeAsked_ = false;
    Close();
  }
}

}  // namespace pradel
