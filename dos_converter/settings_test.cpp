#include "dos_converter/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_messages.h"
#include "dos_converter/gralen_program.h"
#include "dos_converter/main_form.h"
#include "platform/forms/application.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/kernel/exception.h"
#include "platform/testing/test_support.h"
#include "zeclient/components/comms_engine.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/session_testing.h"

namespace gralen {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file of a folder by name: a save writes its new file beside the old one, and must not
// leave it there when it fails.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

void ExpectSameSettings(const TGralenSettings& read, const TGralenSettings& saved) {
  EXPECT_EQ(read.serverName, saved.serverName);
  EXPECT_EQ(read.protocol, saved.protocol);
  EXPECT_EQ(read.systemCode, saved.systemCode);
  EXPECT_EQ(read.drive, saved.drive);
  EXPECT_EQ(read.productDirectory, saved.productDirectory);
}

// The disk is full for this process while it lives: a file cannot grow past a few bytes. Unlike a
// read-only file it stops the owner of every file too.
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST(SettingsTest, AMissingFileOrKeyGivesTheDefaults) {
  testing_support::ScopedConfigDir config;
  EXPECT_EQ(GralenSettingsFile(), config.str() + "/gralen/CONFIG.INI");
  TGralenSettings read = ReadGralenSettings();
  EXPECT_EQ(read.serverName, "LocalServer");
  EXPECT_EQ(read.protocol, 0);
  EXPECT_EQ(read.systemCode, "ZWN");
  EXPECT_EQ(read.drive, "C:\\");
  EXPECT_EQ(read.productDirectory, "CONTABIL");

  fs::create_directories(config.path() / "gralen");
  std::ofstream(config.path() / "gralen" / "CONFIG.INI") << "[server]\nprotocolo=7\n[CONFIG]\n";
  read = ReadGralenSettings();
  EXPECT_EQ(read.protocol, 7);  // kept as read: it names no transport
  EXPECT_EQ(read.serverName, "LocalServer");
  EXPECT_EQ(read.productDirectory, "CONTABIL");
}

TEST(SettingsTest, WhatIsWrittenIsReadBack) {
  testing_support::ScopedConfigDir config;
  TGralenSettings settings;
  settings.serverName = "CONTAB@10.0.0.7";
  settings.protocol = 3;
  settings.systemCode = "ZRB";
  settings.drive = "F:\\";
  settings.productDirectory = "LFISCAL";
  WriteGralenSettings(settings);
  const TGralenSettings read = ReadGralenSettings();
  EXPECT_EQ(read.serverName, settings.serverName);
  EXPECT_EQ(read.protocol, 3);
  EXPECT_EQ(read.systemCode, "ZRB");
  EXPECT_EQ(read.drive, "F:\\");
  EXPECT_EQ(read.productDirectory, "LFISCAL");
  std::ifstream in(config.path() / "gralen" / "CONFIG.INI");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[SERVER]"), std::string::npos) << text;
  EXPECT_NE(text.find("SERVERNAME=CONTAB@10.0.0.7"), std::string::npos) << text;
  EXPECT_NE(text.find("[CONFIG]"), std::string::npos) << text;
  EXPECT_NE(text.find("SISTEMA=ZRB"), std::string::npos) << text;
}

// Files found in use, each with the drive and folder they read as.
struct TOutsideFile {
  const char* name;
  std::string bytes;
  std::string drive;
  std::string productDirectory;
};

const TOutsideFile kOutsideFiles[] = {
    // A CR alone ends the line: DRIVE is empty, "." is no setting, PATH follows.
    {"LoneCrAfterDrive", "[CONFIG]\nDRIVE=\r.\nPATH=X\n", "", "X"},
    {"CrBeforeCrLf",
     "[SERVER]\r\nPROTOCOLO=1\r\n[CONFIG]\r\nSISTEMA=ZWN\r\nDRIVE=C:\\\r\r\nPATH=CONTABIL\r\n",
     "C:\\", "CONTABIL"},
    {"CrLines", "[CONFIG]\rSISTEMA=ZRB\rDRIVE=F:\\\rPATH=LFISCAL\r", "F:\\", "LFISCAL"},
    // Quotes the reading takes off: written back, the value must keep the ones it still has.
    {"QuotedDrive", "[CONFIG]\nDRIVE=\"'Q:\\'\"\nPATH= 'CONTABIL' \n", "'Q:\\'", "CONTABIL"},
};

void PrintTo(const TOutsideFile& file, std::ostream* out) { *out << file.name; }

class OutsideFileTest : public ::testing::TestWithParam<TOutsideFile> {};

TEST_P(OutsideFileTest, LoadedChangedAndSavedItReadsBackWithEveryKeyAsSaved) {
  testing_support::ScopedConfigDir config;
  WriteBytes(GralenSettingsFile(), GetParam().bytes);
  TGralenSettings settings = ReadGralenSettings();
  EXPECT_EQ(settings.drive, GetParam().drive);
  EXPECT_EQ(settings.productDirectory, GetParam().productDirectory);
  settings.productDirectory = "ZPDQ";
  settings.serverName = "CONTAB@10.0.0.7";
  WriteGralenSettings(settings);
  ExpectSameSettings(ReadGralenSettings(), settings);
  EXPECT_EQ(FilesIn(GralenSettingsDirectory()), std::vector<std::string>{"CONFIG.INI"});
}

INSTANTIATE_TEST_SUITE_P(Settings, OutsideFileTest, ::testing::ValuesIn(kOutsideFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A save that cannot be written, by the disk or by a value no line can hold, writes no key at
// all: the old file stays byte for byte, and nothing is left beside it.
TEST(SettingsTest, ASaveThatCannotBeWrittenKeepsTheOldFileWhole) {
  testing_support::ScopedConfigDir config;
  const std::string old = "[SERVER]\nSERVERNAME=ANTIGO\n[CONFIG]\nDRIVE=C:\\\nPATH=LFISCAL\n";
  TGralenSettings settings;
  settings.serverName = "NOVO";
  settings.productDirectory = "ZPDQ";

  WriteBytes(GralenSettingsFile(), old);
  {
    FullDisk full;
    EXPECT_THROW(WriteGralenSettings(settings), rtl::Exception);
  }
  EXPECT_EQ(ReadBytes(GralenSettingsFile()), old);
  EXPECT_EQ(FilesIn(GralenSettingsDirectory()), std::vector<std::string>{"CONFIG.INI"});

  // The path comes last: the server name before it must not be stored alone.
  settings.productDirectory = "ZPDQ\r\nSISTEMA=ZRB";
  EXPECT_THROW(WriteGralenSettings(settings), rtl::Exception);
  EXPECT_EQ(ReadBytes(GralenSettingsFile()), old);
  EXPECT_EQ(FilesIn(GralenSettingsDirectory()), std::vector<std::string>{"CONFIG.INI"});
}

// The main window on a server stand-in that connects at once: it reads CONFIG.INI as it opens and
// saves it as it closes.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"CONTABIL/MENSAL", "LFISCAL/MENSAL", "ZPDQ"})
      fs::create_directories(drive_.path() / folder);
    std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << drive_.str() << ",fixed\n";
    dbf::SetMessageHandler([](const std::string&) {});
    ze::SetLoginPreset("GRALEN", "senha");
    ze::SetClientCommsEngineMaker([](const std::string&, ze::TzeProtocolClass) {
      auto engine = std::make_unique<ze::testing::FakeCommsEngine>();
      engine->servers = {"ZESERVER@127.0.0.1"};
      return engine;
    });
    components_ = std::make_unique<ze::TzeZedbUnit>();
  }
  void TearDown() override {
    forms::Application().Reset();
    components_.reset();
    ze::SetClientCommsEngineMaker(nullptr);
    ze::SetLoginPreset("", "");
    dbf::SetMessageHandler(nullptr);
  }

  TFrmMain& OpenWindow() {
    TFrmMain* main = CreateGralenWindows().main;
    main->Show();
    return *main;
  }
  std::vector<forms::TMsgBox> ErrorBoxes() const {
    std::vector<forms::TMsgBox> errors;
    for (const forms::TMsgBox& box : boxes_.Boxes())
      if (box.kind == forms::TMsgBoxKind::mbkError) errors.push_back(box);
    return errors;
  }

  testing_support::ScopedConfigDir config_;
  testing_support::TempDir drive_;
  forms::TScopedHeadlessForms face_;
  forms::TScopedHeadlessMessageBoxes boxes_;
  std::unique_ptr<ze::TzeZedbUnit> components_;
};

TEST_F(SettingsWindowTest, TheSystemChosenIsSavedWithEveryKeyOrTheFailureIsShown) {
  WriteBytes(GralenSettingsFile(), "[CONFIG]\nDRIVE=\r.\nPATH=X\n");
  TFrmMain& main = OpenWindow();
  ASSERT_TRUE(main.cbSistema->UserSelect(0));
  EXPECT_EQ(main.Settings().productDirectory, "LFISCAL");
  const TGralenSettings held = main.Settings();
  const size_t boxesBefore = boxes_.Boxes().size();
  ASSERT_TRUE(main.UserClose());
  EXPECT_EQ(boxes_.Boxes().size(), boxesBefore);
  ExpectSameSettings(ReadGralenSettings(), held);

  // Again, with a disk that takes nothing: the file stays as it was and the user is told.
  forms::Application().Reset();
  const std::string saved = ReadBytes(GralenSettingsFile());
  TFrmMain& again = OpenWindow();
  ASSERT_TRUE(again.cbSistema->UserSelect(2));
  EXPECT_TRUE(ErrorBoxes().empty());
  {
    FullDisk full;
    ASSERT_TRUE(again.UserClose());
  }
  EXPECT_EQ(ReadBytes(GralenSettingsFile()), saved);
  EXPECT_EQ(FilesIn(GralenSettingsDirectory()), std::vector<std::string>{"CONFIG.INI"});
  ASSERT_EQ(ErrorBoxes().size(), 1u);
  EXPECT_EQ(ErrorBoxes()[0].text,
            "As configura\xe7\xf5"
            "es n\xe3o puderam ser gravadas !\rUnable to write to " +
                GralenSettingsFile());
}

}  // namespace
}  // namespace gralen
