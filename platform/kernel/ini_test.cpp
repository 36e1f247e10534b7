#include "platform/kernel/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/kernel/exception.h"
#include "platform/kernel/ini_document.h"
#include "platform/testing/test_support.h"

namespace {

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(IniFile, ProfileRulesForReading) {
  testing_support::TempDir dir;
  std::ofstream(dir / "CONFIG.INI", std::ios::binary)
      << "[SERVER]\r\n"
         "  SERVERNAME =  LocalServer  \r\n"
         "PROTOCOLO=2\r\n"
         "; a comment=not a key\r\n"
         "[Config]\r\n"
         "Quoted=\"  two words  \"\r\n"
         "Single='x'\r\n"
         "Half=\"x\r\n"
         "Empty=\r\n"
         "Hex=0x10\r\n"
         "Bad=12abc\r\n"
         "Drive=C:\\\r\n"
         << std::string("Nul=Q:\\\0\0MA=ZRB  \r\n", 19)
         << "[server]\r\n"
         "SERVERNAME=second section of the same name\r\n";
  win::IniFile ini((dir / "CONFIG.INI").string());
  EXPECT_EQ(ini.ReadString("server", "servername", "d"), "LocalServer");
  EXPECT_EQ(ini.ReadInteger("SERVER", "PROTOCOLO", 0), 2);
  EXPECT_EQ(ini.ReadString("Config", "Quoted", "d"), "  two words  ");
  EXPECT_EQ(ini.ReadString("Config", "Single", "d"), "x");
  EXPECT_EQ(ini.ReadString("Config", "Half", "d"), "\"x");
  EXPECT_EQ(ini.ReadString("Config", "Empty", "d"), "");  // present but empty: not the default
  EXPECT_EQ(ini.ReadString("Config", "Drive", "d"), "C:\\");
  EXPECT_EQ(ini.ReadString("Config", "Nul", "d"), "Q:\\");  // a C string ends at its NUL
  EXPECT_EQ(ini.ReadString("Config", "Missing", "ZWN"), "ZWN");
  EXPECT_EQ(ini.ReadString("Nowhere", "PATH", "CONTABIL"), "CONTABIL");
  EXPECT_EQ(ini.ReadInteger("Config", "Hex", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Config", "Bad", 5), 5);
  EXPECT_TRUE(ini.ReadBool("SERVER", "PROTOCOLO", false));
  EXPECT_FALSE(ini.ReadBool("Config", "Missing", false));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"SERVER", "Config"}));
  EXPECT_EQ(ini.ReadSection("server"), (std::vector<std::string>{"SERVERNAME", "PROTOCOLO"}));
  EXPECT_TRUE(ini.SectionExists("CONFIG"));
  EXPECT_TRUE(ini.ValueExists("config", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("config", "a comment"));
}

TEST(IniFile, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
  testing_support::TempDir dir;
  win::IniFile ini((dir / "CONFIG.INI").string());
  EXPECT_EQ(ini.ReadString("SERVER", "SERVERNAME", "LocalServer"), "LocalServer");
  EXPECT_FALSE(ini.SectionExists("SERVER"));
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "CONFIG.INI"));
  ini.WriteString("SERVER", "SERVERNAME", "Srv");
  ini.WriteInteger("SERVER", "PROTOCOLO", 1);
  ini.WriteString("CONFIG", "PATH", "CONTABIL");
  ini.WriteBool("CONFIG", "Flag", true);
  ini.WriteString("server", "servername", "Srv2");  // the stored spelling of the key is kept
  EXPECT_EQ(ReadHostFile(dir / "CONFIG.INI"),
            "[SERVER]\nSERVERNAME=Srv2\nPROTOCOLO=1\n\n[CONFIG]\nPATH=CONTABIL\nFlag=1\n");
  ini.DeleteKey("CONFIG", "flag");
  ini.EraseSection("server");
  EXPECT_EQ(ReadHostFile(dir / "CONFIG.INI"), "[CONFIG]\nPATH=CONTABIL\n");
  ini.DeleteKey("Nowhere", "x");  // nothing to do, no error
}

TEST(IniFile, EditsKeepCommentsLineEndingsAndBlankLines) {
  testing_support::TempDir dir;
  std::ofstream(dir / "a.ini", std::ios::binary)
      << "; settings\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";
  win::IniFile ini((dir / "a.ini").string());
  ini.WriteString("A", "z", "3");
  EXPECT_EQ(ReadHostFile(dir / "a.ini"), "; settings\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
  // A UTF-8 mark at the start stays, and no newline at the end is no problem.
  std::ofstream(dir / "b.ini", std::ios::binary) << "\xEF\xBB\xBF[A]\nx=1";
  win::IniFile marked((dir / "b.ini").string());
  marked.WriteString("a", "y", "2");
  EXPECT_EQ(ReadHostFile(dir / "b.ini"), "\xEF\xBB\xBF[A]\nx=1\ny=2\n");
}

// A line ends at a CR, an LF or a CR LF, as Windows reads a profile: no value read holds a line
// break, so whatever is read can be written back. Each line keeps its own ending: writing one key
// changes no byte of another line.
TEST(IniFile, ALineEndsAtACrAnLfOrACrLfAndKeepsItsOwnEnding) {
  testing_support::TempDir dir;
  struct Case {
    std::string text;
    std::string section, key, value;
  };
  const Case cases[] = {
      {"[CONFIG]\nDRIVE=\r.\nPATH=X\n", "CONFIG", "DRIVE", ""},
      {"[CONFIG]\nDRIVE=\r.\nPATH=X\n", "CONFIG", "PATH", "X"},
      {"[A]\rk=1\rj=2\r", "A", "j", "2"},
      {"[A]\r\nk=a\rb=2\n", "A", "k", "a"},
      {"[A]\r\nk=a\rb=2\n", "A", "b", "2"},
      {"[Net]\nProtocol=TCP/IP\r\r\nOther=1\r\n", "Net", "Protocol", "TCP/IP"},
      {"[Odd\r\r\nk=v\n", "Odd", "k", "v"},
      // Files of LF and CR LF lines read as they always have.
      {"[S]\r\nK=v \r\n\r\n[T]\nL=w\n", "S", "K", "v"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "c.ini", std::ios::binary | std::ios::trunc) << c.text;
    win::IniFile ini((dir / "c.ini").string());
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.value) << c.text;
  }

  std::ofstream(dir / "m.ini", std::ios::binary)
      << "[Net]\nProtocol=TCP/IP\r\r\nOther=1\r\n[Odd\r\r\nk=v\n";
  win::IniFile ini((dir / "m.ini").string());
  ini.WriteString("Net", "Other", "2");
  EXPECT_EQ(ReadHostFile(dir / "m.ini"), "[Net]\nProtocol=TCP/IP\r\r\nOther=2\r\n[Odd\r\r\nk=v\n");
  // A file of CR lines gets CR lines.
  std::ofstream(dir / "r.ini", std::ios::binary) << "[A]\rk=1\r";
  win::IniFile cr((dir / "r.ini").string());
  cr.WriteString("A", "j", "2");
  cr.WriteString("B", "k", "3");
  EXPECT_EQ(ReadHostFile(dir / "r.ini"), "[A]\rk=1\rj=2\r\r[B]\rk=3\r");

  // Text, document, edit, text again: the untouched value and section name read back the same.
  const std::string inputs[] = {std::string("[\n=\r\r"), std::string("[\r\r"),
                                std::string("[A]\r\nk=a\rb\n"), std::string("[A]\nk=1\r")};
  for (const std::string& text : inputs) {
    win::IniDocument doc = win::IniDocument::Parse(text);
    EXPECT_EQ(doc.Text(), text);
    win::IniDocument edited = doc;
    edited.SetValue("New", "key", "value");
    edited = win::IniDocument::Parse(edited.Text());
    ASSERT_EQ(edited.SectionNames().front(), doc.SectionNames().front());
    EXPECT_EQ(edited.RawValue("New", "key"), "value");
    for (const std::string& section : doc.SectionNames())
      for (const std::string& key : doc.KeyNames(section))
        EXPECT_EQ(edited.RawValue(section, key), doc.RawValue(section, key)) << key;
  }
}

// The reading takes the blanks off a value and one pair of quotes; a value written reads back as
// it was given all the same, and one that needs nothing is written as it is.
TEST(IniFile, EveryValueThatCanBeWrittenReadsBackAsGiven) {
  testing_support::TempDir dir;
  const std::string name = (dir / "v.ini").string();
  win::IniFile ini(name);
  const std::string values[] = {"C:\\", "",   " C:\\ ", "'Q:\\'",  "\"two words\"", "\"",
                                "'",    "\t", "\"a'",   "a=b ; c", "\"\"",          "\xe7\xe3o"};
  for (const std::string& value : values) {
    ini.WriteString("S", "K", value);
    EXPECT_EQ(ini.ReadString("S", "K", "default"), value) << "[" << value << "]";
  }
  ini.WriteString("S", "K", "C:\\BREVANT");
  ini.WriteString("S", "L", "'x'");
  EXPECT_EQ(ReadHostFile(name), "[S]\nK=C:\\BREVANT\nL=\"'x'\"\n");
}

TEST(IniFile, WindowsPathsAndCaseOfTheFileName) {
  testing_support::ScopedConfigDir config;
  std::filesystem::create_directories(config.path() / "drive_c" / "Prog");
  std::ofstream(config.path() / "drive_c" / "Prog" / "Config.Ini") << "[S]\nK=v\n";
  win::IniFile ini("C:\\PROG\\CONFIG.INI");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "v");
  ini.WriteString("S", "K", "w");
  EXPECT_EQ(ReadHostFile(config.path() / "drive_c" / "Prog" / "Config.Ini"), "[S]\nK=w\n");
}

TEST(IniFile, WritesThatCannotBeStoredRaiseAndChangeNothing) {
  testing_support::TempDir dir;
  std::string name = (dir / "x.ini").string();
  std::ofstream(name) << "[S]\nK=v\n";
  win::IniFile ini(name);
  EXPECT_THROW(ini.WriteString("S", "K", "a\nK2=b"), rtl::Exception);
  EXPECT_THROW(ini.WriteString("S]", "K", "a"), rtl::Exception);
  EXPECT_THROW(ini.WriteString("S", "K=1", "a"), rtl::Exception);
  EXPECT_THROW(ini.WriteString("S", "", "a"), rtl::Exception);
  EXPECT_THROW(ini.WriteString("", "K", "a"), rtl::Exception);
  // Several values at once: one that cannot be stored keeps the others out too.
  EXPECT_THROW(ini.WriteStrings({{"S", "K", "new"}, {"T", "L", "x"}, {"S", "M", "a\rb"}}),
               rtl::Exception);
  EXPECT_EQ(ReadHostFile(name), "[S]\nK=v\n");
  // A missing directory, and (for an ordinary user) a read-only file.
  win::IniFile nowhere((dir / "no" / "x.ini").string());
  EXPECT_THROW(nowhere.WriteString("S", "K", "v"), rtl::Exception);
  if (::geteuid() != 0) {
    ::chmod(name.c_str(), 0444);
    try {
      ini.WriteString("S", "K", "new");
      FAIL();
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + name);
    }
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
  }
}

}  // namespace
