// Gralen's CONFIG.INI as anyone may have written it, taken by the main window as it opens (the
// server and protocol it connects with, the system and the MS-DOS folder it lists companies
// from) and written back when the window closes. Whatever the bytes, the window opens and closes
// without a crash, it closes without a box (whatever it read it can write back), and what it
// writes reads back as the settings it held: nothing is lost or changed on the way through the
// file. The server is a stand-in of the client's own engine that connects at once and finds one
// server, so no network is asked.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dbf/dbf_messages.h"
#include "dos_converter/gralen_program.h"
#include "dos_converter/main_form.h"
#include "dos_converter/settings.h"
#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/fuzz_scratch_testing.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/session_testing.h"

namespace {

namespace fs = std::filesystem;

struct Work {
  forms::TScopedHeadlessForms* face = nullptr;
  forms::TScopedHeadlessMessageBoxes* boxes = nullptr;
  ze::TzeZedbUnit* components = nullptr;
};

// Never destroyed: the components and windows may be reached until the process ends.
Work& TheWork() {
  static Work* work = [] {
    const fs::path& root = win::testing::FuzzScratchDirectory("gralen-settings-fuzz");
    auto* w = new Work;
    const fs::path drive = root / "c";
    for (const char* folder : {"CONTABIL/MENSAL", "LFISCAL/MENSAL", "ZPDQ"})
      fs::create_directories(drive / folder);
    ::setenv("ZE_CONFIG_DIR", root.c_str(), 1);
    std::ofstream(root / "platform.ini") << "[Drives]\nC=" << drive.string() << ",fixed\n";
    dbf::SetMessageHandler([](const std::string&) {});
    w->face = new forms::TScopedHeadlessForms;
    w->boxes = new forms::TScopedHeadlessMessageBoxes;
    ze::SetLoginPreset("GRALEN", "senha");
    ze::SetClientCommsEngineMaker([](const std::string&, ze::TzeProtocolClass) {
      auto engine = std::make_unique<ze::testing::FakeCommsEngine>();
      engine->servers = {"ZESERVER@127.0.0.1", "OUTRO@127.0.0.2"};
      return engine;
    });
    w->components = new ze::TzeZedbUnit;
    return w;
  }();
  return *work;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Work& work = TheWork();
  fs::create_directories(gralen::GralenSettingsDirectory());
  {
    std::ofstream out(gralen::GralenSettingsFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const gralen::TGralenWindows windows = gralen::CreateGralenWindows();
  windows.main->Show();
  const gralen::TGralenSettings held = windows.main->Settings();
  const size_t boxesBefore = work.boxes->Boxes().size();
  windows.main->Close();
  // Whatever was read can be written back: closing shows no box.
  const auto boxes = work.boxes->Boxes();
  if (boxes.size() != boxesBefore) Fail("closing the window showed: " + boxes.back().text);
  const gralen::TGralenSettings read = gralen::ReadGralenSettings();
  if (read.serverName != held.serverName || read.protocol != held.protocol ||
      read.systemCode != held.systemCode || read.drive != held.drive ||
      read.productDirectory != held.productDirectory)
    Fail("the settings written on closing read back otherwise: server \"" + held.serverName +
         "\" -> \"" + read.serverName + "\", system \"" + held.systemCode + "\" -> \"" +
         read.systemCode + "\", drive \"" + held.drive + "\" -> \"" + read.drive +
         "\", path \"" + held.productDirectory + "\" -> \"" + read.productDirectory + "\"");
  forms::Application().Reset();
  work.boxes->Clear();
  return 0;
}
