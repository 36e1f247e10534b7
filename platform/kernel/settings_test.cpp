/*
 * Tests the settings functions by pointing the process at temporary directories through ScopedEnv
 * and ScopedConfigDir. They check the order of the environment lookups and that the directory is
 * created with trailing slashes stripped. They also check that platform.ini values are found
 * regardless of case and blanks, with defaults for missing, empty or malformed ones. Finally, they
 * check that rewrites are seen at once and where the runtime directory lands.
 */
#include "platform/kernel/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Settings, ConfigDirectoryFollowsTheEnvironmentOnEveryCall) {
  TempDir home;
  // Empty overrides count as unset, so the lookup falls through to HOME.
  ScopedEnv noOverride("ZE_CONFIG_DIR", "");
  ScopedEnv xdg("XDG_CONFIG_HOME", "");
  ScopedEnv homeVar("HOME", home.str());
  EXPECT_EQ(win::ConfigDirectory(), home.str() + "/.config/zovadezare");
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config/zovadezare"));
  {
    ScopedEnv xdgSet("XDG_CONFIG_HOME", (home / "xdg").string());
    EXPECT_EQ(win::ConfigDirectory(), home.str() + "/xdg/zovadezare");
  }
  ScopedEnv own("ZE_CONFIG_DIR", (home / "own/").string());
  EXPECT_EQ(win::ConfigDirectory(), home.str() + "/own");
  EXPECT_EQ(win::ConfigFile("registry.ini"), home.str() + "/own/registry.ini");
}

TEST(Settings, PlatformValuesWithDefaultsAndChangesSeenAtOnce) {
  testing_support::ScopedConfigDir config;
  EXPECT_EQ(win::PlatformSetting("Text", "OemCodePage", "850"), "850");  // no file
  std::ofstream(config.path() / "platform.ini")
      << "; comment\n[text]\r\n  OEMCODEPAGE =  437  \r\nEmpty=\n[Other]\nN=12x\nBig=99999999999\n";
  EXPECT_EQ(win::PlatformSetting("Text", "OemCodePage", "850"), "437");
  EXPECT_EQ(win::PlatformSettingInt("TEXT", "oemcodepage", 850), 437);
  EXPECT_EQ(win::PlatformSetting("Text", "Empty", "dflt"), "dflt");
  EXPECT_EQ(win::PlatformSettingInt("Other", "N", 7), 7);
  EXPECT_EQ(win::PlatformSettingInt("Other", "Big", 7), 7);
  EXPECT_EQ(win::PlatformSetting("Missing", "Key", "d"), "d");
  // The file is read again when it changes, even rewritten in place at once with the same size.
  for (const char* page : {"850", "437", "850"}) {
    std::ofstream(config.path() / "platform.ini") << "[Text]\nOemCodePage=" << page << "\n";
    EXPECT_EQ(win::PlatformSetting("Text", "OemCodePage", ""), page);
  }
}

TEST(Settings, AFileMarkedAsUtf8StillReadsItsFirstSection) {
  testing_support::ScopedConfigDir config;
  // The file begins with a UTF-8 byte order mark right before the first section header.
  std::ofstream(config.path() / "platform.ini") << "\xEF\xBB\xBF[Text]\nOemCodePage=437\n";
  EXPECT_EQ(win::PlatformSettingInt("Text", "OemCodePage", 850), 437);
}

TEST(Settings, RuntimeDirectoryDefaultAndSetting) {
  testing_support::ScopedConfigDir config;
  EXPECT_EQ(win::RuntimeDirectory(), config.str() + "/run");
  EXPECT_TRUE(std::filesystem::is_directory(config.path() / "run"));
  TempDir other;
  std::ofstream(config.path() / "platform.ini")
      << "[Runtime]\nDirectory=" << (other / "rv").string() << "\n";
  EXPECT_EQ(win::RuntimeDirectory(), (other / "rv").string());
  EXPECT_TRUE(std::filesystem::is_directory(other / "rv"));
  // A relative Directory is joined to the configuration directory, not the working directory.
  std::ofstream(config.path() / "platform.ini") << "[Runtime]\nDirectory=rel\n";
  EXPECT_EQ(win::RuntimeDirectory(), config.str() + "/rel");
}

}  // namespace
