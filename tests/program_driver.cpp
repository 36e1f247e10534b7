// program_driver: runs Gralen, Pradel or Vasko as its program block does, in a process of its own,
// with the headless face for its windows, and acts in its window as a user would. For the tests
// that need a program whole in its own process: a limit set on the process, a signal it gets.
//
//   program_driver gralen
//   program_driver pradel PRODUCT PROTOCOL
//   program_driver vasko DRIVE PRODUCT PROTOCOL
//
// gralen: once the window is up, it is closed. pradel: the product's button (by its code: ZPDQ,
// ZRB or ZWN) and the protocol item are chosen and Iniciar is pressed; then the window is closed.
// vasko: the drive is typed, the product item and the protocol item are chosen and Iniciar is
// pressed; then the window is closed.
//
// Every box goes to standard error as one line, "box <kind>: <caption>: <text>", the text in UTF-8
// with a carriage return written as \r, and is answered with its default button; the caption of
// the error box is the program's name, as its own file would give it. The process ends with the
// program's exit code.
//
// Limits on the process are its starter's (tests/server_process.h, ChildLimits). ZE_DRIVER_USER
// and ZE_DRIVER_PASSWORD, when set, are the login of the sessions, so that no dialog asks.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "alias_builder/alias_form.h"
#include "alias_builder/vasko_program.h"
#include "bde_converter/convert_form.h"
#include "bde_converter/pradel_program.h"
#include "dos_converter/gralen_program.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/message_boxes.h"
#include "platform/kernel/codepage.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/engine/client_session.h"

namespace {

const char* KindName(forms::TMsgBoxKind kind) {
  switch (kind) {
    case forms::TMsgBoxKind::mbkPlain: return "plain";
    case forms::TMsgBoxKind::mbkInformation: return "information";
    case forms::TMsgBoxKind::mbkWarning: return "warning";
    case forms::TMsgBoxKind::mbkError: return "error";
    case forms::TMsgBoxKind::mbkConfirmation: return "confirmation";
  }
  return "?";
}

class TPrintedBoxes : public forms::TMessageBoxService {
 public:
  forms::TModalResult ShowBox(const forms::TMsgBox& box) override {
    std::string text;
    for (char c : win::AnsiToUtf8(box.text)) {
      if (c == '\r') {
        text += "\\r";
      } else if (c == '\n') {
        text += "\\n";
      } else {
        text += c;
      }
    }
    std::fprintf(stderr, "box %s: %s: %s\n", KindName(box.kind),
                 win::AnsiToUtf8(box.caption).c_str(), text.c_str());
    std::fflush(stderr);
    return forms::DefaultButton(box.buttons);
  }
  void Beep(uint32_t) override {}
};

int Usage() {
  std::fprintf(stderr,
               "usage: program_driver gralen\n"
               "       program_driver pradel PRODUCT PROTOCOL\n"
               "       program_driver vasko DRIVE PRODUCT PROTOCOL\n");
  return 2;
}

bool Click(forms::TControl& control) {
  if (control.UserClick()) return true;
  std::fprintf(stderr, "driver: %s could not be clicked\n", control.Name().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string program = args[0];

  forms::TScopedHeadlessForms face;
  // Never freed: a box may still come while the process ends.
  forms::SetMessageBoxService(new TPrintedBoxes);
  // The caption of the error box, as the program's own file name gives it.
  forms::SetApplicationTitle(program);
  const char* user = std::getenv("ZE_DRIVER_USER");
  const char* password = std::getenv("ZE_DRIVER_PASSWORD");
  if (user != nullptr) ze::SetLoginPreset(user, password != nullptr ? password : "");

  if (program == "gralen" && args.size() == 1) {
    ze::TzeZedbUnit components;
    return gralen::RunGralen();
  }
  if (program == "pradel" && args.size() == 3) {
    const std::string product = args[1];
    const int protocol = std::atoi(args[2].c_str());
    face.OnRun([&](forms::TCustomForm& form) {
      auto& window = static_cast<pradel::TfrmConvert&>(form);
      for (forms::TRadioButton* button :
           {window.rbZpdq, window.rbFiscal, window.rbContabil, window.rbFolha}) {
        if (button->Hint() == product && !Click(*button)) return;
      }
      if (!window.comboProtocol->UserSelect(protocol)) return;
      Click(*window.btnStart);
    });
    return pradel::RunPradel();
  }
  if (program == "vasko" && args.size() == 4) {
    const std::string drive = args[1];
    const int product = std::atoi(args[2].c_str());
    const int protocol = std::atoi(args[3].c_str());
    face.OnRun([&](forms::TCustomForm& form) {
      auto& window = static_cast<vasko::TForm1&>(form);
      if (!window.sDrive->UserClearText() || !window.sDrive->UserType(drive) ||
          !window.Sistema->UserSelect(product) || !window.cboProtocol->UserSelect(protocol)) {
        std::fprintf(stderr, "driver: the window did not take the choices\n");
        return;
      }
      Click(*window.BitBtn1);
    });
    return vasko::RunVasko();
  }
  return Usage();
}
