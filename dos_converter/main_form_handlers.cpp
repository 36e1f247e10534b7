// TFrmMain's handlers: settings and the server, the lists, the file choice and the start.
#include <string>

#include "dos_converter/file_choice_forms.h"
#include "dos_converter/main_form.h"
#include "dos_converter/message_routines.h"
#include "dos_converter/names.h"
#include "dos_converter/table_conversion.h"
#include "dos_converter/text_routines.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/exception.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/session.h"

namespace gralen {
namespace {

constexpr char kServerNotFoundWarning[] = "O Servidor Não Foi encontrado ! ";
constexpr char kServerNotFoundError[] = "Servidor Não Foi encontrado ! ";
constexpr char kNoDestination[] = "Empresa Destino não Selecionada !";
constexpr char kNoYear[] = "Ano não Selecionado !";
// The lines of the question are separated by carriage returns.
constexpr char kStartQuestion[] =
    "                    C U I D A D O !\r"
    "\r"
    "Após iniciada a conversão, todos os dados da      \r"
    "empresa destino ( Windows ) serão apagados !      \r"
    "\r"
    "Você deseja continuar com a conversão?            ";

// The number of items in cbProtocolo; only indexes below it are given to the engine.
constexpr int kProtocolCount = 4;
// The product folders of the system list's items, in item order.
constexpr const char* kProductDirectories[] = {"LFISCAL", "ZPDQ", "CONTABIL"};
// Follows cbSistema's item order: item i stands for kSystemCodes[i], whose folder is
// kProductDirectories[i].
constexpr const char* kSystemCodes[] = {"ZRB", "ZPDQ", "ZWN"};

// A server the search found is the configured one when the texts agree, or when the configured
// text names the server without its address and the names agree.
bool SameServer(const std::string& found, const std::string& configured) {
  // Example: a configured "SRV" matches a found "SRV", and also a found "SRV@HOST", compared
  // without regard to case.
  if (rtl::SameText(found, configured)) return true;
  // A configured text that contains '@' must match the whole found text, so "SRV@A" never matches
  // "SRV@B".
  if (configured.find('@') != std::string::npos) return false;
  // A found text without '@' is compared whole, since find gives npos and substr then keeps
  // everything.
  return rtl::SameText(found.substr(0, found.find('@')), configured);
}

}  // namespace

// ----- Start-up, settings and the server

void TFrmMain::FormCreate() {
  // Moves the server panel into view; btConfirmaServerClick runs this again.
  ConfigServer->SetTop(kServerPanelTop);
  LoadSettings();
}

void TFrmMain::LoadSettings() {
  dosCompanies_.Clear();
  settings_ = ReadGralenSettings();
  // When no code matches, cbSistema keeps the selection it already had.
  for (int item = 0; item < static_cast<int>(std::size(kSystemCodes)); ++item) {
    if (settings_.systemCode == kSystemCodes[item]) cbSistema->SetItemIndex(item);
  }
  bool connected = false;
  try {
    // The engine is closed before its server and protocol change, so the Open below uses the new
    // values.
    MainEngine->ForceClose();
    MainEngine->SetServerName(settings_.serverName);
    if (settings_.protocol < kProtocolCount)
      MainEngine->SetProtocol(static_cast<ze::TzeProtocolType>(settings_.protocol));
    cbProtocolo->SetItemIndex(settings_.protocol);
    cbServidor->SetText(settings_.serverName);
    MainEngine->SetServerName(settings_.serverName);
    // Open throws when the server cannot be reached; connected then stays false and no search
    // runs.
    MainEngine->Open();
    connected = true;
  } catch (const std::exception&) {
    MainEngine->ForceClose();
  }
  // A user with several servers keeps the one configured, as long as it answers.
  if (connected) SearchServers(settings_.serverName);
  // The drives are listed before cbSistemaChange, because FillCompanyLists builds the MS-DOS path
  // from cbDriver's text.
  ListFixedDrives();
  cbSistemaChange();
}

void TFrmMain::SaveSettings() {
  constexpr char kSettingsNotSaved[] = "As configurações não puderam ser gravadas !";
  try {
    WriteGralenSettings(settings_);
  } catch (const std::exception& e) {
    // The user must know that the server and folder chosen will not be there next time.
    ShowError(win::Utf8ToAnsi(kSettingsNotSaved) + "\r" + e.what());
  }
  // The list is cleared even when writing failed; the next FillCompanyLists fills it again.
  dosCompanies_.Clear();
}

void TFrmMain::ListFixedDrives() {
  cbDriver->Items().Clear();
  const uint32_t drives = win::GetLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if ((drives & (1u << bit)) == 0) continue;
    const std::string root = std::string(1, static_cast<char>('A' + bit)) + ":\\";
    const unsigned type = win::GetDriveType(root);
    // Only fixed and network drives are offered.
    if (type == win::DRIVE_FIXED || type == win::DRIVE_REMOTE) cbDriver->Items().Add(root);
  }
  // The first drive listed is chosen.
  cbDriver->SetItemIndex(0);
}

// With no preferred server, the first one that answers is taken.
void TFrmMain::cbProtocoloChange() { SearchServers(""); }

void TFrmMain::SearchServers(const std::string& preferred) {
  try {
    cbServidor->Items().Clear();
    // Both closes run so the engine is shut down before its protocol changes.
    MainEngine->Close();
    MainEngine->ForceClose();
    const int protocol = cbProtocolo->ItemIndex();
    if (protocol >= 0 && protocol < kProtocolCount)
      MainEngine->SetProtocol(static_cast<ze::TzeProtocolType>(protocol));
    MainEngine->Open();
    // The engine opens with the new protocol, lists the servers it finds, and closes again before
    // connecting to one of them.
    MainEngine->GetServerNames(cbServidor->Items());
    MainEngine->ForceClose();
    // This is reached only after the listing succeeded, so a failed search leaves the stored
    // protocol as it was.
    if (protocol >= 0) settings_.protocol = static_cast<uint8_t>(protocol);
    if (cbServidor->Items().Count() == 0) {
      // No server answered: the one configured stays, and the box shows it. An empty name would
      // be saved, and the next start would take whichever server answers first.
      cbServidor->SetText(settings_.serverName);
    } else {
      // Without a match for preferred, the first server listed is chosen.
      int chosen = 0;
      if (!preferred.empty()) {
        for (int i = 0; i < cbServidor->Items().Count(); ++i) {
          if (SameServer(cbServidor->Items()[i], preferred)) {
            chosen = i;
            break;
          }
        }
      }
      cbServidor->SetItemIndex(chosen);
      settings_.serverName = cbServidor->Text();
    }
    // Reconnects to the chosen server, or to the kept one when none answered. A failure here shows
    // the same warning.
    MainEngine->SetServerName(settings_.serverName);
    MainEngine->Open();
  } catch (const std::exception&) {
    ShowWarning(win::Utf8ToAnsi(kServerNotFoundWarning));
  }
}

// Runs on every change of the box's text, whether typed or picked. Typing a name therefore tries
// each partial name in turn and may show the error for each one.
void TFrmMain::cbServidorChange() {
  try {
    MainEngine->ForceClose();
    // An emptied box names no server: the one chosen before stays the setting.
    if (cbServidor->Text().empty()) throw rtl::Exception("No server name");
    // The name is stored before Open, so a name that fails to open also becomes the setting.
    settings_.serverName = cbServidor->Text();
    MainEngine->SetServerName(settings_.serverName);
    MainEngine->Open();
  } catch (const std::exception&) {
    ShowError(win::Utf8ToAnsi(kServerNotFoundError));
  }
}

void TFrmMain::btConfigClick() {
  // While the panel is open, the confirm button takes btFechar's place.
  btIniciar->Hide();
  btConfig->Hide();
  btArquivos->Hide();
  btConfirmaServer->Show();
  ConfigServer->Show();
}

void TFrmMain::btConfirmaServerClick() {
  btIniciar->Show();
  btConfig->Show();
  btArquivos->Show();
  btConfirmaServer->Hide();
  ConfigServer->Hide();
  // The settings are saved first and then reloaded by FormCreate, so the window reconnects with
  // what was just written.
  SaveSettings();
  FormCreate();
}

// ----- The lists

void TFrmMain::cbSistemaChange() {
  // Example: "ZWN - TARVO CONTÁBIL" gives "ZWN " and then "ZWN".
  settings_.systemCode = TrimTrailingBlanks(cbSistema->Text().substr(0, 4));
  const int item = cbSistema->ItemIndex();
  // When no item is chosen, the product folder already set is kept.
  if (item >= 0 && item < static_cast<int>(std::size(kProductDirectories)))
    settings_.productDirectory = kProductDirectories[item];
  PathOrigem->SetText(settings_.productDirectory);
  FillCompanyLists();
  // The destination list has changed, so the years are refilled.
  cbDestinoChange();
}

void TFrmMain::FillCompanyLists() {
  // The number of MS-DOS companies found decides whether the lists and the start and files buttons
  // can be used. When there are none, all five are disabled.
  const int companies =
      ListDosCompanies(settings_.systemCode, DosBasePath(cbDriver->Text(), PathOrigem->Text()),
                       cbOrigem->Items(), dosCompanies_);
  for (forms::TControl* control : std::initializer_list<forms::TControl*>{
           cbOrigem, cbDestino, cbAno, btIniciar, btArquivos}) {
    control->SetEnabled(companies > 0);
  }
  cbOrigem->SetItemIndex(0);
  // geraisPath_ is kept for the year list and for the destination path.
  geraisPath_ = ListWindowsCompanies(settings_.systemCode, *MainEngine, *MainSession,
                                     cbDestino->Items());
  cbDestino->SetItemIndex(0);
}

void TFrmMain::cbDestinoChange() {
  cbAno->Items().Clear();
  cbAno->SetEnabled(false);
  // Example: an item "001 - NAME" gives the code "001".
  const std::string destination = DestinationCode(cbDestino->Text());
  cbAno->Items().Assign(ListYears(geraisPath_, destination));
  // The year combo is enabled only when there are years and the destination list is enabled.
  if (cbAno->Items().Count() > 0 && cbDestino->Enabled()) cbAno->SetEnabled(true);
  // The last year is chosen. With no years the index is -1, and cbAnoChange leaves PathDestino as
  // it was.
  cbAno->SetItemIndex(cbAno->Items().Count() - 1);
  cbAnoChange();
}

void TFrmMain::cbAnoChange() {
  if (cbAno->ItemIndex() < 0) return;
  // Example: company "001" and a year Y give the gerais path joined with "EMP001", "\ANO" and Y.
  PathDestino->SetText(YearDirectory(geraisPath_, DestinationCode(cbDestino->Text()), cbAno->Text()));
}

// ----- Files and the start

void TFrmMain::btArquivosClick() {
  // No window is shown for the third system, or when the matching window was never set.
  if (settings_.systemCode == kAccountingCode && contabil_ != nullptr) contabil_->Show();
  if (settings_.systemCode == kFiscalCode && fiscal_ != nullptr) fiscal_->Show();
}

// Returns true when the start is refused, after the user has been warned.
bool TFrmMain::RefuseStart() {
  if (cbDestino->Text().empty()) {
    ShowWarning(win::Utf8ToAnsi(kNoDestination));
    return true;
  }
  if (settings_.systemCode == kAccountingCode && cbAno->ItemIndex() < 0 && contabil_ != nullptr) {
    const TAccountingTicks ticks = contabil_->Ticks();
    // Job 0 is skipped: only ticks from job 1 on require a year.
    for (int job = 1; job < kAccountingJobCount; ++job) {
      if (ticks[static_cast<size_t>(job)]) {
        ShowWarning(win::Utf8ToAnsi(kNoYear));
        return true;
      }
    }
  }
  return false;
}

void TFrmMain::btIniciarClick() {
  if (RefuseStart()) return;
  // Only Yes goes on; No ends the handler with nothing changed.
  if (!AskConfirmation(win::Utf8ToAnsi(kStartQuestion))) return;
  TRunChoices choices;
  choices.drive = cbDriver->Text();
  choices.destinationCode = DestinationCode(cbDestino->Text());
  // The year is empty when none is chosen. RefuseStart allows this only when no accounting job
  // from job 1 on is ticked.
  choices.year = cbAno->ItemIndex() >= 0 ? cbAno->Text() : std::string();
  // The MS-DOS company's code and flag are both taken from the origin's item index.
  choices.dosCode = dosCompanies_.CodeAt(cbOrigem->ItemIndex());
  choices.e3Flag = dosCompanies_.FlagAt(cbOrigem->ItemIndex());
  const TProgressControls progress{*lbProgresso, *Progresso};
  // An error ends the run in the error box; after a lost server the session logs in afresh at
  // the next start.
  if (settings_.systemCode == kAccountingCode && contabil_ != nullptr) {
    // The run happens inside this handler, so Guarded keeps the window disabled until the
    // conversion ends or throws.
    ConvertAccountingSystem(choices, contabil_->Ticks(), *MainSession, progress);
  } else if (settings_.systemCode == kFiscalCode && fiscal_ != nullptr) {
    ConvertFiscalSystem(choices, fiscal_->Ticks(), *MainSession, progress);
  }
}

}  // namespace gralen
