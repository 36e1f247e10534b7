#include "dos_converter/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/test_support.h"

namespace gralen {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace gralen
