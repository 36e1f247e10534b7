// zedemo: the demo's driver, against the stand-in server that the configuration directory names
// (registry.ini) and with drive C: of its drive map (platform.ini). `./run demo` calls it.
//
//   zedemo prepare   writes the sample's MS-DOS books and Windows edition on C: and makes the
//                    products' templates on the server
//   zedemo run       runs Vasko, Pradel and Gralen headless on them, printing what each wrote
//   zedemo list      every alias of the server with its tables and their records
//
// The login is ZE_DEMO_USER / ZE_DEMO_PASSWORD (default: the stand-in server's ADMIN / ezare).
// Exits 0 when all went well, 1 when a step failed (its message printed), 2 for a wrong command.
#include <signal.h>

#include <exception>
#include <iostream>
#include <string>

#include "examples/demo/demo_drive.h"
#include "examples/demo/program_runs.h"
#include "examples/demo/table_report.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/codepage.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"

namespace {

int Prepare() {
  demo::WriteSampleTrees(std::cout);
  forms::TScopedHeadlessForms face;
  forms::TScopedHeadlessMessageBoxes boxes;
  ze::TzeZedbUnit components;
  std::cout << "Templates made on the server (alias " << demo::kTemplateAlias
            << ") and copied into the products' roots:\n";
  demo::MakeTemplates(std::cout);
  return 0;
}

int Run() {
  bool fine = demo::RunVaskoHeadless(std::cout);
  fine = fine && demo::RunPradelHeadless(std::cout);
  fine = fine && demo::RunGralenHeadless(std::cout);
  return fine ? 0 : 1;
}

int List() {
  forms::TScopedHeadlessForms face;
  forms::TScopedHeadlessMessageBoxes boxes;
  ze::TzeZedbUnit components;
  std::cout << "\n== What landed on the server: its aliases, their tables and records\n";
  demo::ReportWhatLanded(std::cout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string command = argc == 2 ? argv[1] : "";
  if (command != "prepare" && command != "run" && command != "list") {
    std::cerr << "usage: zedemo prepare | run | list\n";
    return 2;
  }
  demo::UseDemoLogin();
  try {
    if (command == "prepare") return Prepare();
    if (command == "run") return Run();
    return List();
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "zedemo " << command << ": " << win::AnsiToUtf8(e.what()) << "\n";
    return 1;
  }
}
