// Profile files from outside: any bytes must read without a crash, and an edit must keep every
// other setting as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/ini.h"
#include "platform/kernel/ini_document.h"

namespace {

const std::string& FuzzFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/ze-ini-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    static std::string made = dir;
    std::atexit([] { std::filesystem::remove_all(made); });
    return made + "/fuzz.ini";
  }();
  return path;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(FuzzFile(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  win::IniFile ini(FuzzFile());
  for (const std::string& section : ini.ReadSections()) {
    Check(ini.SectionExists(section) == !ini.ReadSection(section).empty());
    for (const std::string& key : ini.ReadSection(section)) {
      Check(ini.ValueExists(section, key));
      ini.ReadString(section, key, "");
      ini.ReadInteger(section, key, 0);
    }
  }

  // Text -> document -> text keeps every key, and a written value reads back while the others
  // stay as they were.
  win::IniDocument doc = win::IniDocument::Parse(text);
  win::IniDocument again = win::IniDocument::Parse(doc.Text());
  Check(again.SectionNames() == doc.SectionNames());
  for (const std::string& section : doc.SectionNames()) {
    Check(again.KeyNames(section) == doc.KeyNames(section));
  }
  const std::string section = "Fuzz Section", key = "FuzzKey", value = " fuzz value ";
  win::IniDocument edited = doc;
  edited.SetValue(section, key, value);
  edited = win::IniDocument::Parse(edited.Text());
  Check(edited.RawValue(section, key) == value);
  for (const std::string& s : doc.SectionNames()) {
    for (const std::string& k : doc.KeyNames(s)) {
      if (win::SameAsciiText(s, section) && win::SameAsciiText(k, key)) continue;
      Check(edited.RawValue(s, k) == doc.RawValue(s, k));
    }
  }
  return 0;
}
