// TFrmMain: its controls, its engine and session, and how its handlers are run.
#include "dos_converter/main_form.h"

#include "dos_converter/message_routines.h"
#include "dos_converter/text_routines.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/message_boxes.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/exception.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/session.h"

namespace gralen {
namespace {

// Layout, in pixels of the client area.
constexpr int kFormWidth = 468;
constexpr int kFormHeight = 318;
constexpr int kMargin = 8;
// The group boxes fill the client width less a margin on each side: 468 - 2 × 8 = 452 pixels.
constexpr int kGroupWidth = kFormWidth - 2 * kMargin;
constexpr int kInnerLeft = 12;
// Controls inside a group keep 12 pixels from each of its sides, so they are 452 - 2 × 12 = 428
// pixels wide.
constexpr int kInnerWidth = kGroupWidth - 2 * kInnerLeft;
constexpr int kComboHeight = 21;
constexpr int kDriveWidth = 64;
constexpr int kButtonTop = 282;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 27;
// Spreads four buttons over the group's width: (452 - 100) / 3 = 117. Slot 0 starts at 8 and slot
// 3 at 8 + 3 × 117 = 359, so the last button ends at 459, next to the group's right edge at 460.
constexpr int kButtonPitch = (kGroupWidth - kButtonWidth) / 3;
// The server panel is designed below the window's edge; the window moves it up when it is made.
constexpr int kPanelDesignedTop = 400;
constexpr int kPanelHeight = 214;

// Creates a control of type T with owner as its owner and parent as the control it shows in, gives
// it its bounds and returns its address, which the form keeps in its fields.
template <class T>
T* Place(classes::TComponent& owner, forms::TWinControl& parent, const char* name, int left,
         int top, int width, int height) {
  auto& control = forms::NewControl<T>(owner, parent, name);
  control.SetBounds(left, top, width, height);
  return &control;
}

forms::TComboBox* ListCombo(classes::TComponent& owner, forms::TWinControl& parent,
                            const char* name, int left, int top, int width) {
  // A drop-down list lets the user pick an item but not type one, so the combo's text comes from
  // its items.
  auto* combo = Place<forms::TComboBox>(owner, parent, name, left, top, width, kComboHeight);
  combo->SetStyle(forms::csDropDownList);
  return combo;
}

forms::TEdit* PathEdit(classes::TComponent& owner, forms::TWinControl& parent, const char* name,
                       int top) {
  // The path sits to the right of the drive or year combo. Its left is 12 + 64 + 8 = 84 and its
  // width is 12 + 428 - 84 = 356, so it ends where the group's inner width ends.
  const int left = kInnerLeft + kDriveWidth + kMargin;
  auto* edit = Place<forms::TEdit>(owner, parent, name, left, top,
                                   kInnerLeft + kInnerWidth - left, kComboHeight);
  // It is read-only because the handlers fill it with a built path, and FillCompanyLists reads
  // PathOrigem back.
  edit->SetReadOnly(true);
  edit->SetCharCase(forms::ecUpperCase);
  return edit;
}

forms::TButton* Button(classes::TComponent& owner, forms::TWinControl& parent, const char* name,
                       const char* caption, int slot) {
  auto* button = Place<forms::TButton>(owner, parent, name, kMargin + slot * kButtonPitch,
                                       kButtonTop, kButtonWidth, kButtonHeight);
  button->SetCaption(caption);
  return button;
}

}  // namespace

TFrmMain::TFrmMain(classes::TComponent* owner) : TForm(owner) {
  SetName("FrmMain");
  SetCaption("Conversor Brevantis - v2.0 Client/Server");
  SetBorderStyle(forms::bsSingle);
  SetBorderIcons(forms::biSystemMenu | forms::biMinimize);
  SetPosition(forms::poScreenCenter);
  SetClientWidth(kFormWidth);
  SetClientHeight(kFormHeight);
  BuildControls();

  // The session finds its engine by the name "MainEngine", so the engine's comms-engine name and
  // the one the session is given must stay equal.
  MainEngine = new ze::TzeCommsEngine(this);
  MainEngine->SetName("MainEngine");
  MainEngine->SetCommsEngineName("MainEngine");
  MainEngine->SetIsDefault(true);
  MainSession = new ze::TzeSession(this);
  MainSession->SetName("MainSession");
  MainSession->SetSessionName("MainSession");
  MainSession->SetCommsEngineName("MainEngine");
  MainSession->SetIsDefault(true);

  // The window shows at once: making it searches the servers, which takes seconds.
  OnCreate = [this](classes::TComponent&) {
    Show();
    // FormCreate runs guarded, so the window stays disabled and any close waits while the server
    // search lasts.
    Guarded([this] { FormCreate(); });
  };
  // Closing is not guarded, because FormClose itself defers the close while busy_ is set.
  OnClose = [this](classes::TComponent&, forms::TCloseAction& action) { FormClose(action); };
}

TFrmMain::~TFrmMain() {
  // The session and engine go before the controls their handlers touch.
  DestroyComponents();
}

// Top to bottom: the system group is at 8, the MS-DOS group at 66, the Windows group at 152, the
// progress label at 238 and the gauge at 256. The buttons run from 282 down to 309, inside the
// 318-pixel client area.
void TFrmMain::BuildControls() {
  GroupBox1 = Place<forms::TGroupBox>(*this, *this, "GroupBox1", kMargin, kMargin, kGroupWidth, 52);
  GroupBox1->SetCaption("Selecione o Sistema");
  cbSistema = ListCombo(*this, *GroupBox1, "cbSistema", kInnerLeft, 20, kInnerWidth);
  // The item order is the order of kSystemCodes and kProductDirectories, which LoadSettings and
  // cbSistemaChange index by.
  cbSistema->Items().Assign(
      AnsiTexts({"ZRB - TARVO FISCAL", "RESERVADO PARA O ZPDQ", "ZWN - TARVO CONTÁBIL"}));

  GroupBox2 = Place<forms::TGroupBox>(*this, *this, "GroupBox2", kMargin, 66, kGroupWidth, 80);
  GroupBox2->SetCaption("Empresa  ( MS-DOS )");
  cbOrigem = ListCombo(*this, *GroupBox2, "cbOrigem", kInnerLeft, 20, kInnerWidth);
  cbDriver = ListCombo(*this, *GroupBox2, "cbDriver", kInnerLeft, 48, kDriveWidth);
  PathOrigem = PathEdit(*this, *GroupBox2, "PathOrigem", 48);

  GroupBox3 = Place<forms::TGroupBox>(*this, *this, "GroupBox3", kMargin, 152, kGroupWidth, 80);
  GroupBox3->SetCaption("Empresa ( Windows )");
  cbDestino = ListCombo(*this, *GroupBox3, "cbDestino", kInnerLeft, 20, kInnerWidth);
  cbAno = ListCombo(*this, *GroupBox3, "cbAno", kInnerLeft, 48, kDriveWidth);
  PathDestino = PathEdit(*this, *GroupBox3, "PathDestino", 48);

  lbProgresso = Place<forms::TLabel>(*this, *this, "lbProgresso", kMargin, 238, kGroupWidth, 16);
  lbProgresso->SetAutoSize(false);
  lbProgresso->SetCaption(std::string(14, ' '));
  Progresso = Place<forms::TGauge>(*this, *this, "Progresso", kMargin, 256, kGroupWidth, 18);
  Progresso->SetForeColor(forms::clLime);

  btIniciar = Button(*this, *this, "btIniciar", "&Iniciar", 0);
  btConfig = Button(*this, *this, "btConfig", "&Servidor", 1);
  btArquivos = Button(*this, *this, "btArquivos", "&Arquivos", 2);
  btFechar = Button(*this, *this, "btFechar", "&Fechar", 3);
  // Made after btFechar so that, where both sit, it lies on top.
  btConfirmaServer = Button(*this, *this, "btConfirmaServer", "&Confirma", 3);
  // It is shown only while the server panel is open, and it sits in btFechar's place.
  btConfirmaServer->Hide();

  // The panel is designed at 400, below the 318-pixel client area, and starts hidden. FormCreate
  // moves it up to kServerPanelTop and btConfigClick shows it.
  ConfigServer = Place<forms::TPanel>(*this, *this, "ConfigServer", kMargin, kPanelDesignedTop,
                                      kGroupWidth, kPanelHeight);
  ConfigServer->Hide();
  Label1 = Place<forms::TLabel>(*this, *ConfigServer, "Label1", 24, 36, 200, 16);
  Label1->SetCaption("Protocolo");
  cbProtocolo = ListCombo(*this, *ConfigServer, "cbProtocolo", 24, 56, kGroupWidth - 48);
  // For the first kProtocolCount items, the item index is handed to the engine as its protocol
  // type.
  cbProtocolo->Items().Assign({"Single User (Local)", "TCP/IP", "IPX/SPX", "NetBIOS"});
  Label2 = Place<forms::TLabel>(*this, *ConfigServer, "Label2", 24, 110, 200, 16);
  Label2->SetCaption("Nome do Servidor");
  // This combo keeps the default style so a server name can be typed. Every change to its text
  // fires cbServidorChange, which reconnects.
  cbServidor = Place<forms::TComboBox>(*this, *ConfigServer, "cbServidor", 24, 130,
                                       kGroupWidth - 48, kComboHeight);

  // A user's choice in a list fires both its click and its change; each choice runs its handler
  // once, from the change (which typing into the server's name fires as well).
  auto on = [this](void (TFrmMain::*handler)()) {
    // Turns a member handler into an event handler that runs it through Guarded, so each of these
    // events is dropped while another handler runs.
    return [this, handler](classes::TComponent&) { Guarded([this, handler] { (this->*handler)(); }); };
  };
  cbSistema->OnChange = on(&TFrmMain::cbSistemaChange);
  cbDestino->OnChange = on(&TFrmMain::cbDestinoChange);
  cbAno->OnChange = on(&TFrmMain::cbAnoChange);
  cbProtocolo->OnChange = on(&TFrmMain::cbProtocoloChange);
  cbServidor->OnChange = on(&TFrmMain::cbServidorChange);
  btIniciar->OnClick = on(&TFrmMain::btIniciarClick);
  btConfig->OnClick = on(&TFrmMain::btConfigClick);
  btArquivos->OnClick = on(&TFrmMain::btArquivosClick);
  btFechar->OnClick = on(&TFrmMain::btFecharClick);
  btConfirmaServer->OnClick = on(&TFrmMain::btConfirmaServerClick);
}

// Either pointer may be null; the handlers check before they use them.
void TFrmMain::SetFileChoiceForms(TFrmContabil* contabil, TFrmFiscal* fiscal) {
  contabil_ = contabil;
  fiscal_ = fiscal;
}

// Example: a close during the server search makes FormClose set closePending_. When the search
// ends, the window is re-enabled, busy_ is cleared, and Close runs again, this time going through
// to saving and freeing.
void TFrmMain::Guarded(const std::function<void()>& handler) {
  // A request that arrives while busy is dropped, not queued.
  if (busy_) return;
  busy_ = true;
  // The earlier state is restored rather than forcing the window enabled, so a window disabled
  // from outside stays disabled.
  const bool wasEnabled = Enabled();
  SetEnabled(false);
  try {
    handler();
  } catch (const std::exception& error) {
    // A server that has gone or cannot be reached is said in Gralen's words, however it showed.
    if (IsServerUnreachable(error)) {
      // The UTF-8 text is converted to the ANSI code page before it reaches the box.
      forms::ShowException(rtl::Exception(win::Utf8ToAnsi(kConnectionLostText)));
    } else {
      forms::Application().HandleException();
    }
  } catch (...) {
    // Errors that are not std::exception also go to the application's handler instead of leaving
    // the event.
    forms::Application().HandleException();
  }
  // This is reached after the handler returns and after either catch, so every way out re-enables
  // the window.
  SetEnabled(wasEnabled);
  busy_ = false;
  if (closePending_) {
    closePending_ = false;
    // This runs after busy_ is cleared, so FormClose no longer defers and the close completes.
    Close();
  }
}

void TFrmMain::FormClose(forms::TCloseAction& action) {
  // Closing now would free the lists and the engine a waiting handler still uses.
  if (busy_) {
    closePending_ = true;
    // caNone keeps the window open; Guarded repeats the close once the handler is over.
    action = forms::caNone;
    return;
  }
  // Settings are written only on a close that actually goes through.
  SaveSettings();
  action = forms::caFree;
}

// This runs inside Guarded, so FormClose finds busy_ set and defers. The close is carried out when
// Guarded finishes.
void TFrmMain::btFecharClick() { Close(); }

}  // namespace gralen
