/*
 * Tests win::Registry against a registry.ini written into a per-test directory from
 * ScopedConfigDir. Key and value names match without regard to case, while values keep every byte,
 * including outer blanks. Keys open by absolute or relative path, and deeper sections imply their
 * parents. A missing store is created only by an open with create. Writes rewrite only their own
 * lines and refuse names or values that would break the line format, and the current-user root
 * keeps a file of its own.
 */
#include "platform/kernel/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/kernel/exception.h"
#include "platform/testing/test_support.h"

namespace {

const std::string kClientKey = "\\Software\\RivozEdedi\\ZovadEzare\\Client Configuration";

std::string ReadStore(const testing_support::ScopedConfigDir& config) {
  std::ifstream in(config.path() / "registry.ini", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Registry, ValuesReadExactlyAsStored) {
  testing_support::ScopedConfigDir config;
  // Mixed CRLF and LF line ends, with a leading blank on one value and an empty value on another,
  // check that reading strips only the line end.
  std::ofstream(config.path() / "registry.ini", std::ios::binary)
      << "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\r\n"
         "Protocol=TCP/IP \r\n"
         "ServerName= Server One\n"
         "Empty=\n";
  win::Registry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\rivozededi\\ZovadEzare\\client configuration"));
  EXPECT_EQ(reg.ReadString("protocol"), "TCP/IP ");  // the trailing blank stays
  EXPECT_EQ(reg.ReadString("ServerName"), " Server One");
  EXPECT_EQ(reg.ReadString("Empty"), "");
  EXPECT_TRUE(reg.ValueExists("PROTOCOL"));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  // Names come back in file order and in the case they were stored with, not the case used to look
  // them up.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Protocol", "ServerName", "Empty"}));
  try {
    reg.ReadString("Missing");
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Failed to get data for 'Missing'");
  }
}

TEST(Registry, KeysOpenRelativeOrAbsoluteAndParentsExist) {
  testing_support::ScopedConfigDir config;
  std::ofstream(config.path() / "registry.ini") << "[Software\\A\\B]\nV=1\n";
  win::Registry reg;
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  EXPECT_TRUE(reg.KeyExists("Software\\A"));
  // A section implies only its real ancestors: Software\AB is no parent of Software\A\B, though
  // the text starts alike.
  EXPECT_FALSE(reg.KeyExists("Software\\AB"));
  // Leading, doubled and trailing backslashes are dropped, which is why CurrentPath shows the bare
  // form.
  ASSERT_TRUE(reg.OpenKey("\\Software\\\\A\\", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A");
  EXPECT_TRUE(reg.GetValueNames().empty());
  ASSERT_TRUE(reg.OpenKey("b", false));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\b");
  EXPECT_EQ(reg.ReadString("V"), "1");
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Nope"));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\b");  // a failed open leaves the key as it was
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_FALSE(reg.ValueExists("V"));
}

TEST(Registry, MissingStoreReadsEmptyAndOpenWithCreateWritesIt) {
  testing_support::ScopedConfigDir config;
  win::Registry reg;
  EXPECT_FALSE(reg.KeyExists(kClientKey));
  EXPECT_FALSE(reg.OpenKey(kClientKey, false));
  // Opening without create must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(config.path() / "registry.ini"));
  ASSERT_TRUE(reg.OpenKey(kClientKey, true));
  // Creating the key writes just its section header with a plain LF ending.
  EXPECT_EQ(ReadStore(config), "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\n");
  EXPECT_FALSE(reg.ValueExists("Protocol"));
  // Opening it again adds nothing.
  win::Registry again;
  ASSERT_TRUE(again.OpenKey(kClientKey, true));
  EXPECT_EQ(ReadStore(config), "[Software\\RivozEdedi\\ZovadEzare\\Client Configuration]\n");
}

TEST(Registry, WritesKeepOtherLinesAndRefuseLineBreaks) {
  testing_support::ScopedConfigDir config;
  std::ofstream(config.path() / "registry.ini", std::ios::binary)
      << "; machine settings\r\n[Other]\r\nX=1\r\n\r\n[Software\\Z]\r\nProtocol=NetBIOS\r\n";
  win::Registry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Z", false));
  reg.WriteString("Protocol", "TCP/IP ");
  reg.WriteString("ServerName", "S1");
  // The comment, the other section, the blank line and the CRLF endings survive untouched; the new
  // value is added at the end of its own section with the same line ending.
  EXPECT_EQ(ReadStore(config),
            "; machine settings\r\n[Other]\r\nX=1\r\n\r\n[Software\\Z]\r\nProtocol=TCP/IP \r\n"
            "ServerName=S1\r\n");
  EXPECT_EQ(reg.ReadString("Protocol"), "TCP/IP ");
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"A", "x\n[Software\\Z]\nProtocol=evil"},
        {"B", std::string("x\0y", 3)},
        {"C=D", "1"},
        {"E\r", "1"}}) {
    EXPECT_THROW(reg.WriteString(name, value), rtl::Exception) << name;
  }
  EXPECT_EQ(reg.ReadString("Protocol"), "TCP/IP ");
  EXPECT_TRUE(reg.DeleteValue("serverNAME"));
  // Deletion matches the name in any case, so the second call finds nothing left to remove.
  EXPECT_FALSE(reg.DeleteValue("ServerName"));
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Protocol"});
  // A Registry with no key open has nowhere to write.
  win::Registry closed;
  EXPECT_THROW(closed.WriteString("X", "1"), rtl::Exception);
}

TEST(Registry, CurrentUserIsAStoreOfItsOwn) {
  testing_support::ScopedConfigDir config;
  win::Registry user(win::RootKey::CurrentUser);
  ASSERT_TRUE(user.OpenKey("\\Software\\U", true));
  user.WriteString("Name", "me");
  win::Registry machine;
  EXPECT_FALSE(machine.KeyExists("\\Software\\U"));
  EXPECT_TRUE(std::filesystem::exists(config.path() / "registry-user.ini"));
}

}  // namespace
