// TfrmConvert: the converter's window. The user picks a product (its directory comes from the
// engine's alias of the product code), checks the directory, the range of companies and the
// protocol, and presses Iniciar: the run registers the product's aliases on the server and fills
// every Paradox table of GERAIS, of each company and of its years 1998 to 2000 into the ZovadEzare
// table of the same name, made from the product's template. A directory that is blank or not
// there ends the click with the box "Diretório não existe!" before anything is connected.
//
// While a run goes on the window stays responsive (it repaints at each directory, file and
// record), with the inputs that would start a second run or change this one's input disabled. The
// product buttons stay enabled: a product chosen during a run is for the next one, since the run
// took its directory and code when it started. A close asked for during a run waits until the
// run has cleaned up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bde/table.h"
#include "platform/forms/buttons.h"
#include "platform/forms/com_controls.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/gauges.h"
#include "platform/forms/mask_edit.h"
#include "platform/forms/std_controls.h"
#include "zeclient/components/table.h"

namespace pradel {

class TfrmConvert : public forms::TForm {
 public:
  explicit TfrmConvert(classes::TComponent* owner);
  ~TfrmConvert() override;

  // ----- Handlers
  // Adds the configured session passwords to the engine's session; chooses protocol item 0.
  void FormCreate();
  // The product of a radio button: its directory from the engine's alias named by the button's
  // hint, and its code.
  void ClickRadio(forms::TRadioButton& sender);
  // One whole run (see the head of this file).
  void btnStartClick();
  // Keeps the window while a run goes on; it closes once the run is over.
  void FormClose(forms::TCloseAction& action);

  // The Paradox files of a directory ("*.db", in the listing's order, upper case, with the
  // directory); nothing when the directory does not exist.
  std::optional<std::vector<std::string>> ScanDbFiles(const std::string& directory);

  // The product code chosen last; empty until a product is chosen.
  const std::string& ProductCode() const { return productCode_; }
  bool Running() const { return running_; }

  // ----- Components, in the window's order
  forms::TImage* Image1;
  forms::TLabel* LabelDados;
  forms::TLabel* Label3;
  forms::TGauge* ProgressBarDados;
  forms::TGroupBox* GroupBox1;
  forms::TRadioButton* rbZpdq;
  forms::TRadioButton* rbFiscal;
  forms::TRadioButton* rbContabil;
  forms::TRadioButton* rbFolha;
  forms::TGroupBox* gbDirectory;
  forms::TLabel* Label1;
  forms::TLabel* Label2;
  forms::TLabel* Label4;
  forms::TEdit* editDirFull;
  forms::TMaskEdit* startEmp;
  forms::TMaskEdit* endEmp;
  forms::TProgressBar* ProgressBar;
  forms::TBitBtn* btnStart;
  forms::TBitBtn* BitBtn2;
  forms::TPanel* Panel1;
  forms::TLabel* LabelDisplayConvert;
  forms::TLabel* LabelConvert;
  forms::TComboBox* comboProtocol;
  std::unique_ptr<bde::TTable> TableBDE;
  ze::TzeTable* TableZE;

 private:
  // A Paradox file of the run and the alias of the directory it was found in.
  struct TRunFile {
    std::string fileName;
    std::string databaseName;
  };

  // Lets the window repaint and take its input.
  void LetWindowRepaint();
  void Reconnect();
  // Adds the alias through the table's session when the server does not know it.
  void AddMissingAlias(const std::string& alias, const std::string& path);
  // Scans a directory; when it exists, registers its alias and adds its files to the list.
  void ScanAliasDirectory(const std::string& directory, const std::string& alias,
                          std::vector<TRunFile>& files);
  void CollectFiles(const std::string& root, const std::string& code,
                    std::vector<TRunFile>& files);
  void ConvertFile(const TRunFile& file, const std::string& root,
                   std::vector<std::string>& unreadValues);
  void OpenTargetTable(const std::string& databaseName, const std::string& tableName);
  void EndRun(const std::vector<std::string>& unreadValues);

  std::string productCode_;
  bool running_ = false;
  bool closeAsked_ = false;
};

}  // namespace pradel
