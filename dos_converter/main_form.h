// TFrmMain: Gralen's one window. The user picks the system, the drive of the MS-DOS data, the
// source company, the destination company and year, the tables (through the file-choice window of
// the system) and the ZovadEzare server, and starts the conversion. The window's own comms engine
// and session (MainEngine, MainSession) are the default ones, so every table of a run reaches the
// server through them.
//
// Handlers that talk to the server wait for it, and waiting lets other window messages through.
// So while one of them runs the window takes no input (it is disabled), a second request for a
// handler is dropped, and closing the window waits until the handler is over; every way out of a
// handler puts the window back as it was. The window shows as soon as it is made, before its
// start-up searches the servers.
#pragma once

#include <functional>
#include <string>

#include "dos_converter/company_lists.h"
#include "dos_converter/settings.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/gauges.h"
#include "platform/forms/std_controls.h"

namespace ze {
class TzeCommsEngine;
class TzeSession;
}  // namespace ze

namespace gralen {

// Where the server panel sits once the window is made (it is designed below the window's edge).
inline constexpr int kServerPanelTop = 10;

class TFrmContabil;
class TFrmFiscal;

class TFrmMain : public forms::TForm {
 public:
  explicit TFrmMain(classes::TComponent* owner);
  ~TFrmMain() override;

  // The file-choice windows the file button shows and a run reads its ticks from.
  void SetFileChoiceForms(TFrmContabil* contabil, TFrmFiscal* fiscal);

  // ----- Controls
  forms::TGroupBox* GroupBox1;  // "Selecione o Sistema"
  forms::TComboBox* cbSistema;
  forms::TGroupBox* GroupBox2;  // "Empresa  ( MS-DOS )"
  forms::TComboBox* cbOrigem;
  forms::TComboBox* cbDriver;
  forms::TEdit* PathOrigem;
  forms::TGroupBox* GroupBox3;  // "Empresa ( Windows )"
  forms::TComboBox* cbDestino;
  forms::TComboBox* cbAno;
  forms::TEdit* PathDestino;
  forms::TLabel* lbProgresso;
  forms::TGauge* Progresso;
  forms::TButton* btIniciar;
  forms::TButton* btConfig;
  forms::TButton* btArquivos;
  forms::TButton* btFechar;
  forms::TButton* btConfirmaServer;
  forms::TPanel* ConfigServer;
  forms::TLabel* Label1;  // "Protocolo"
  forms::TComboBox* cbProtocolo;
  forms::TLabel* Label2;  // "Nome do Servidor"
  forms::TComboBox* cbServidor;
  ze::TzeCommsEngine* MainEngine;
  ze::TzeSession* MainSession;

  // ----- Handlers
  void FormCreate();
  void FormClose(forms::TCloseAction& action);
  void btFecharClick();
  void cbSistemaChange();
  void cbDestinoChange();
  void cbAnoChange();
  void btArquivosClick();
  void btIniciarClick();
  void btConfigClick();
  void btConfirmaServerClick();
  void cbProtocoloChange();
  void cbServidorChange();

  // ----- Settings
  void LoadSettings();
  void SaveSettings();
  void ListFixedDrives();

  const TGralenSettings& Settings() const { return settings_; }
  const TDosCompanyLists& DosCompanies() const { return dosCompanies_; }
  const std::string& GeraisPath() const { return geraisPath_; }
  // True while a handler that may wait for the server runs.
  bool Busy() const { return busy_; }

 private:
  void BuildControls();
  // Runs a handler as the window's input: dropped while another runs, the window disabled
  // meanwhile, an exception shown in the application's error box (a server gone or out of reach
  // in Gralen's words), and a close asked for meanwhile carried out at the end.
  void Guarded(const std::function<void()>& handler);
  // The server search of cbProtocoloChange. At start-up the configured server is kept when it
  // answers (preferred); otherwise the first server that answers is taken. When none answers, the
  // server name stays as it was.
  void SearchServers(const std::string& preferred);
  // Fills the MS-DOS and Windows company lists for the chosen system.
  void FillCompanyLists();
  bool RefuseStart();

  TGralenSettings settings_;
  TDosCompanyLists dosCompanies_;
  std::string geraisPath_;
  TFrmContabil* contabil_ = nullptr;
  TFrmFiscal* fiscal_ = nullptr;
  bool busy_ = false;
  bool closePending_ = false;
};

}  // namespace gralen
