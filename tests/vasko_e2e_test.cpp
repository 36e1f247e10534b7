// Vasko against the stand-in server in another process, over TCP/IP: the aliases of product trees
// on drives C: and D:, runs repeated, a long directory name, a second click while a run waits
// for the server, a server lost during a run or away when it starts, and a limit on file sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alias_builder/alias_form.h"
#include "platform/forms/application.h"
#include "platform/kernel/files.h"
#include "tests/programs_e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vasko::TForm1;

class VaskoE2E : public e2e::ProgramsE2E {
 protected:
  TForm1& Window() {
    TForm1* form = nullptr;
    forms::Application().CreateForm(form);
    form->Show();
    return *form;
  }
  // Chooses drive, product and TCP/IP, and presses Iniciar.
  static void Run(TForm1& form, const char* drive, int product) {
    ASSERT_TRUE(form.sDrive->UserClearText());
    ASSERT_TRUE(form.sDrive->UserType(drive));
    ASSERT_TRUE(form.Sistema->UserSelect(product));
    ASSERT_TRUE(form.cboProtocol->UserSelect(1));
    ASSERT_TRUE(form.BitBtn1->UserClick());
  }
  const std::string kDone = "Information: Opera\xe7\xe3o conclu\xed" "da com sucesso!";
};

TEST_F(VaskoE2E, TheAliasesOfATreeAreAddedOnceAndRunsCanBeRepeated) {
  auto server = Start("127.77.72.1");
  const fs::path contabil = driveD_.path() / "BREVANT" / "CONTABIL";
  fs::create_directories(contabil / "GERAIS" / "EMP001" / "ANO1999");
  fs::create_directories(contabil / "GERAIS" / ".oculto");  // hidden: not listed
  fs::create_directories(contabil / "GERAIS" / "EMP001" / "ANO1999" / "MESES");  // too deep
  std::ofstream(contabil / "GERAIS" / "LEIAME.TXT") << "has an extension: not listed";
  fs::create_directories(driveC_.path() / "BREVANT" / "ZPDQ" / "GERAIS");

  TForm1& form = Window();
  bool clickedAgain = false;
  hooks_.onRequest = [&](uint32_t msgId) {
    if (clickedAgain || msgId != 0x104) return;  // while the first alias is being added
    clickedAgain = true;
    EXPECT_FALSE(form.BitBtn1->Enabled());
    EXPECT_FALSE(form.BitBtn1->UserClick());
    EXPECT_TRUE(form.StatusBar1->Visible());
    EXPECT_EQ(form.StatusBar1->SimpleText(), "Aguarde processando .....");
  };
  Run(form, "d:", 1);
  hooks_.onRequest = nullptr;
  EXPECT_TRUE(clickedAgain);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone});
  EXPECT_TRUE(form.BitBtn1->Enabled());
  EXPECT_FALSE(form.StatusBar1->Visible());
  EXPECT_EQ(form.StatusBar1->SimpleText(), " ");
  EXPECT_EQ(win::GetCurrentDir(), "D:\\BREVANT\\CONTABIL");
  std::map<std::string, std::string> expected = {
      {"ZWN", "D:\\BREVANT\\CONTABIL"},
      {"ZWN_GERAIS", "D:\\BREVANT\\CONTABIL\\GERAIS"},
      {"ZWN_GERAIS_EMP001", "D:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
      {"ZWN_GERAIS_EMP001_ANO1999", "D:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\ANO1999"},
  };
  EXPECT_EQ(ServerAliases(), expected);

  // Again: nothing to add (adding would be refused), and the same box.
  boxes_.Clear();
  ASSERT_TRUE(form.BitBtn1->UserClick());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone});
  EXPECT_EQ(ServerAliases(), expected);

  // A directory whose alias is longer than the server keeps: added cut, and found so next time.
  fs::create_directories(contabil / "GERAIS" / "EMP001" / "ANO1999_DOCUMENTOS_ANTIGOS");
  for (int run = 0; run < 2; ++run) {
    boxes_.Clear();
    ASSERT_TRUE(form.BitBtn1->UserClick());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone}) << "run " << run;
  }
  expected["ZWN_GERAIS_EMP001_ANO1999_DOCUM"] =
      "D:\\BREVANT\\CONTABIL\\GERAIS\\EMP001\\ANO1999_DOCUMENTOS_ANTIGOS";
  EXPECT_EQ(ServerAliases(), expected);

  // A GERAIS without anything in it: the two aliases of the product.
  boxes_.Clear();
  Run(form, "C:", 2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone});
  expected["ZPDQ"] = "C:\\BREVANT\\ZPDQ";
  expected["ZPDQ_GERAIS"] = "C:\\BREVANT\\ZPDQ\\GERAIS";
  EXPECT_EQ(ServerAliases(), expected);
}

// The server dies while a run looks up its second alias. The look-up that could not be answered
// ends the run with the application's error box, which says in words that the connection was
// lost, and with the status line; nothing is added on a guess. Once the server is back, the next
// run adds what is still missing.
TEST_F(VaskoE2E, AServerLostDuringARunEndsItWithOneErrorAndAddsNothingOnAGuess) {
  auto server = Start("127.77.72.2");
  fs::create_directories(driveC_.path() / "BREVANT" / "CONTABIL" / "GERAIS" / "EMP001");
  TForm1& form = Window();
  std::vector<uint32_t> sent;
  bool killed = false;
  hooks_.onRequest = [&](uint32_t msgId) {
    sent.push_back(msgId);
    if (!killed && msgId == 0x102 && std::count(sent.begin(), sent.end(), 0x104) == 1) {
      killed = true;
      server->KillNow();
    }
  };
  Run(form, "C:", 1);
  hooks_.onRequest = nullptr;
  ASSERT_TRUE(killed);
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkError);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "ZovadEzare: The connection to the network server was lost. [$2C0C/11276].");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x104), 1);
  // The run is over: the status line no longer says that it works.
  EXPECT_FALSE(form.StatusBar1->Visible());
  EXPECT_EQ(form.StatusBar1->SimpleText(), " ");

  server.reset();
  server = testServer_.Start();
  boxes_.Clear();
  ASSERT_TRUE(form.BitBtn1->UserClick());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kDone});
  EXPECT_EQ(ServerAliases(), (std::map<std::string, std::string>{
                                 {"ZWN", "C:\\BREVANT\\CONTABIL"},
                                 {"ZWN_GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS"},
                                 {"ZWN_GERAIS_EMP001", "C:\\BREVANT\\CONTABIL\\GERAIS\\EMP001"},
                             }));
}

// The server is away when Iniciar is pressed: one error box says so in words, and the status line
// does not go on saying that the run works.
TEST_F(VaskoE2E, AServerAwayWhenARunStartsIsSaidInWordsAndTheStatusEnds) {
  auto server = Start("127.77.72.4");
  fs::create_directories(driveC_.path() / "BREVANT" / "CONTABIL" / "GERAIS");
  server.reset();
  TForm1& form = Window();
  Run(form, "C:", 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(boxes_.Boxes()[0].kind, forms::TMsgBoxKind::mbkError);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "ZovadEzare: Cannot locate or connect to network server. [$2C0E/11278].");
  EXPECT_FALSE(form.StatusBar1->Visible());
  EXPECT_EQ(form.StatusBar1->SimpleText(), " ");
  EXPECT_TRUE(form.BitBtn1->Enabled());
}

// Vasko whole in a process of its own under `ulimit -f 0`: it writes no file of its own, so its
// run goes to its end and says so once.
TEST_F(VaskoE2E, UnderAFileSizeLimitARunEndsWithItsOneBox) {
  auto server = Start("127.77.72.3");
  fs::create_directories(driveC_.path() / "BREVANT" / "CONTABIL" / "GERAIS" / "EMP001");
  const DrivenRun run = RunUnderFileSizeLimit(0, {"vasko", "C:", "1", "1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.boxes,
            std::vector<std::string>{"box information: Information: Operação concluída com sucesso!"});
  EXPECT_EQ(ServerAliases().size(), 3u);
}

}  // namespace
