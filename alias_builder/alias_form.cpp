// TForm1: its controls, the run and the aliases of a product's tree.
#include "alias_builder/alias_form.h"

#include <iterator>

#include "platform/dataset/try_finally.h"
#include "platform/forms/message_boxes.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"
#include "zeclient/engine/client_session.h"

namespace vasko {
namespace {

// The window's texts, written here in UTF-8 and shown in Windows-1252.
constexpr const char* kCaption = "Brevantis - Construtor de Alias  Versão 1.00";
constexpr const char* kWorking = "Aguarde processando .....";
constexpr const char* kNoDirectory = "Diretório não existe!";
constexpr const char* kDone = "Operação concluída com sucesso!";
constexpr const char* kBadProtocol = "Protocolo Inválido !";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kWarningCaption = "Warning";
constexpr const char* kInformationCaption = "Information";
// What a listing of the tree shows: directories and files, but no hidden or system entries.
constexpr int kListedEntries = win::faReadOnly | win::faDirectory | win::faArchive;
// The server keeps an alias name by its first 31 characters.
constexpr size_t kAliasNameMax = ze::kRequestNameWidth - 1;

std::string Ansi(const char* utf8) { return win::Utf8ToAnsi(utf8); }

void Box(const char* text, const char* caption, forms::TMsgBoxKind kind) {
  forms::MessageBox(Ansi(text), caption, kind, forms::TMsgBoxButtons::mbbOk);
}

template <class T>
T& Place(forms::TForm& form, const char* name, int left, int top, int width, int height) {
  T& control = forms::NewControl<T>(form, form, name);
  control.SetBounds(left, top, width, height);
  return control;
}

}  // namespace

TForm1::TForm1(classes::TComponent* owner) : forms::TForm(owner) {
  SetName("Form1");
  SetCaption(Ansi(kCaption));
  SetBorderStyle(forms::bsSingle);
  SetBorderIcons(forms::biSystemMenu | forms::biMinimize);
  SetPosition(forms::poScreenCenter);
  SetClientWidth(292);
  SetClientHeight(172);

  Label2 = &Place<forms::TLabel>(*this, "Label2", 8, 8, 60, 13);
  Label2->SetCaption("Protocolo");
  Label1 = &Place<forms::TLabel>(*this, "Label1", 204, 8, 60, 13);
  Label1->SetCaption("Unidade");
  BitBtn1 = &Place<forms::TBitBtn>(*this, "BitBtn1", 106, 122, 80, 25);
  BitBtn1->SetKind(forms::bkOK);
  BitBtn1->SetCaption("Iniciar");
  BitBtn1->SetTabStop(true);
  BitBtn1->OnClick = [this](classes::TComponent&) { BitBtn1Click(); };
  cboProtocol = &Place<forms::TComboBox>(*this, "cboProtocol", 8, 24, 180, 21);
  cboProtocol->SetStyle(forms::csDropDown);
  cboProtocol->Items().Assign({Ansi("MONOUSUÁRIO"), "TCP/IP", "IPX/SPX", "NETBIOS"});
  cboProtocol->SetTabStop(true);
  Sistema = &Place<forms::TRadioGroup>(*this, "Sistema", 8, 54, 276, 60);
  Sistema->SetCaption("Sistema");
  Sistema->SetColumns(2);
  Sistema->Items().Assign(
      {"Tarvo Fiscal", Ansi("Tarvo Contábil"), "Tarvo ZPDQ", "Tarvo Folha"});
  Sistema->SetItemIndex(0);
  Sistema->SetTabStop(true);
  sDrive = &Place<forms::TEdit>(*this, "sDrive", 204, 24, 40, 21);
  sDrive->SetCharCase(forms::ecUpperCase);
  sDrive->SetMaxLength(2);
  sDrive->SetText("C:");
  sDrive->SetTabStop(true);
  StatusBar1 = &Place<forms::TStatusBar>(*this, "StatusBar1", 0, 0, 0, 19);
  StatusBar1->SetSimplePanel(true);
  StatusBar1->SetSizeGrip(false);
  StatusBar1->Hide();

  TableZE = new ze::TzeTable(this);
  TableZE->SetName("TableZE");
  TableZE->SetSessionName(ze::kAutomaticName);

  OnShow = [this](classes::TComponent&) { FormShow(); };
}

void TForm1::FormShow() { cboProtocol->SetItemIndex(0); }

int TForm1::ChosenProtocol() {
  if (cboProtocol->ItemIndex() >= 0) return cboProtocol->ItemIndex();
  const int typed = cboProtocol->Items().IndexOf(cboProtocol->Text());
  if (typed >= 0) cboProtocol->SetItemIndex(typed);
  return typed;
}

void TForm1::BitBtn1Click() {
  const int protocol = ChosenProtocol();
  if (protocol < 0) {
    Box(kBadProtocol, kWarningCaption, forms::TMsgBoxKind::mbkWarning);
    return;
  }
  // The requests of a run wait while the window's messages go on: a second click would close
  // the session this run is using.
  BitBtn1->SetEnabled(false);
  db::TryFinally([&] { Run(protocol); }, [&] { BitBtn1->SetEnabled(true); });
}

void TForm1::Run(int protocol) {
  StatusBar1->SetSimpleText(kWorking);
  StatusBar1->Show();
  // The status line says that the run works only while it does: an error that ends the run ends
  // the status too, before its box is shown.
  bool built = false;
  db::TryFinally([&] { built = BuildProductAliases(protocol); }, [&] { EndStatus(); });
  if (built) Box(kDone, kInformationCaption, forms::TMsgBoxKind::mbkInformation);
}

bool TForm1::BuildProductAliases(int protocol) {
  const int item = Sistema->ItemIndex();
  if (item < 0 || item >= static_cast<int>(std::size(kProducts))) return false;
  const TProduct& product = kProducts[item];
  const std::string root = sDrive->Text() + product.directory;
  if (!win::SetCurrentDir(root)) {
    Box(kNoDirectory, kErrorCaption, forms::TMsgBoxKind::mbkError);
    if (Sistema->CanFocus()) Sistema->SetFocus();
    return false;
  }
  Reconnect(protocol);
  BuildAliases(product.code, root);
  return true;
}

void TForm1::EndStatus() {
  StatusBar1->SetSimpleText(" ");
  StatusBar1->Hide();
}

void TForm1::Reconnect(int protocol) {
  if (ze::TzeSession* session = ze::FindDefaultSession()) session->ForceClose();
  ze::TzeCommsEngine* engine = ze::FindAutomaticCommsEngine();
  if (engine == nullptr) engine = &ze::GetDefaultCommsEngineChecked();
  engine->ForceClose();
  engine->SetProtocol(static_cast<ze::TzeProtocolType>(protocol));
  engine->Open();
  ze::DefaultSession().Open();
}

void TForm1::AddMissingAlias(const std::string& alias, const std::string& path) {
  ze::TzeSession* session = TableZE->GetSession();
  if (session == nullptr) session = &ze::DefaultSession();
  // A long name is added cut to what the server keeps, and so it must be looked for: else a
  // second run would add it again and be refused.
  if (!session->IsAlias(alias.substr(0, kAliasNameMax))) session->AddAlias(alias, path);
}

void TForm1::BuildAliases(const std::string& code, const std::string& root) {
  AddMissingAlias(code, root);
  const std::string gerais = root + "\\GERAIS";
  AddMissingAlias(code + "_GERAIS", gerais);
  for (const win::SearchRec& entry : win::ListFiles(gerais + "\\*.", kListedEntries)) {
    const std::string entryPath = gerais + "\\" + entry.Name;
    const std::string entryAlias = code + "_GERAIS_" + entry.Name;
    AddMissingAlias(entryAlias, entryPath);
    for (const win::SearchRec& sub : win::ListFiles(entryPath + "\\*.", kListedEntries)) {
      AddMissingAlias(entryAlias + "_" + sub.Name, entryPath + "\\" + sub.Name);
    }
  }
}

}  // namespace vasko
