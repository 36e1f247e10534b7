// TForm1: the alias builder's window. The user picks a product and a drive and presses Iniciar:
// the run connects with the chosen protocol and registers on the server every alias of the
// product's directory tree that the server does not know yet - the product, its GERAIS
// directory, and each entry one and two levels below GERAIS - so that the product and the
// converters find its tables by alias. It copies no data.
#pragma once

#include <string>

#include "platform/forms/buttons.h"
#include "platform/forms/com_controls.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"
#include "zeclient/components/table.h"

namespace vasko {

// A product of the Sistema group: the directory below the drive and the alias code.
struct TProduct {
  const char* directory;
  const char* code;
};
// By Sistema item: "Tarvo Fiscal", "Tarvo Contábil", "Tarvo ZPDQ", "Tarvo Folha".
inline constexpr TProduct kProducts[] = {
    {"\\BREVANT\\LFISCAL", "ZRB"},
    {"\\BREVANT\\CONTABIL", "ZWN"},
    {"\\BREVANT\\ZPDQ", "ZPDQ"},
    {"\\BREVANT\\FOLHA", "FOLHA"},
};

class TForm1 : public forms::TForm {
 public:
  explicit TForm1(classes::TComponent* owner);

  // ----- Handlers
  // Chooses protocol item 0.
  void FormShow();
  // One run. The button stays disabled while it goes on.
  void BitBtn1Click();
  // Registers the aliases of the product `code` whose directory is `root` (see the head of this
  // file). Each alias is looked up first and added only when missing.
  void BuildAliases(const std::string& code, const std::string& root);

  // ----- Components, in the window's order
  forms::TLabel* Label2;
  forms::TLabel* Label1;
  forms::TBitBtn* BitBtn1;
  forms::TComboBox* cboProtocol;
  forms::TRadioGroup* Sistema;
  forms::TEdit* sDrive;
  forms::TStatusBar* StatusBar1;
  ze::TzeTable* TableZE;

 private:
  // The protocol the box names: its chosen item, else the item its typed text equals (letter
  // case ignored), which is then chosen; -1 when it names none.
  int ChosenProtocol();
  // Shows the status line while the run goes on, and the success box when it went well.
  void Run(int protocol);
  // The run's work: the product's directory entered, the connection made and the aliases added.
  // False when it ended with its own box (no such directory) or had no product.
  bool BuildProductAliases(int protocol);
  void Reconnect(int protocol);
  void AddMissingAlias(const std::string& alias, const std::string& path);
  void EndStatus();
};

}  // namespace vasko
