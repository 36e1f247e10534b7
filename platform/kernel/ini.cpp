#include "platform/kernel/ini.h"

#include <mutex>

#include "platform/kernel/exception.h"
#include "platform/kernel/files.h"
#include "platform/kernel/ini_document.h"
#include "platform/kernel/profile_store.h"
#include "platform/kernel/text.h"

namespace win {
namespace {

// Removes one pair of matching quotes around a value: "a b" and 'a b' read as a b.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::shared_ptr<const IniDocument> Load(const std::string& fileName) {
  return LoadProfile(ResolvePath(fileName));
}

// Loads, edits and writes back the file; raises when it cannot be written, so a failed save is
// never taken for a stored setting.
template <typename Edit>
void Change(const std::string& fileName, Edit edit) {
  std::lock_guard<std::recursive_mutex> lock(ProfileWriteMutex());
  std::string host = ResolvePath(fileName);
  IniDocument document;
  bool ok = !host.empty() && LoadProfileForEdit(host, document);
  if (ok && edit(document)) ok = SaveProfile(host, document);
  if (!ok) throw rtl::Exception("Unable to write to " + fileName);
}

// A value as ReadString hands it out.
std::string ValueRead(std::string_view raw) {
  // A profile string is a C string: a value ends at its first NUL, as the value a program reads
  // from Windows would, and it can be written back.
  return Unquote(TrimBlanks(raw.substr(0, raw.find('\0'))));
}

// What to store for a value so that it reads back unchanged: the reading takes off the blanks
// around a value and one pair of quotes, so a pair of quotes around it keeps both.
std::string ValueStored(const std::string& value) {
  return ValueRead(value) == value ? value : "\"" + value + "\"";
}

}  // namespace

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  std::optional<std::string> raw = Load(fileName_)->RawValue(section, key);
  if (!raw) return defaultValue;
  return ValueRead(*raw);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int defaultValue) const {
  return rtl::StrToIntDef(ReadString(section, key, ""), defaultValue);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  WriteStrings({{section, key, value}});
}

void IniFile::WriteStrings(const std::vector<IniValue>& values) {
  // A line break in a value would start lines of its own and change other settings.
  for (const IniValue& v : values) {
    if (!IniDocument::IsStorableSection(v.section) || v.section.empty() ||
        !IniDocument::IsStorableKey(v.key) || !IniDocument::IsStorableValue(v.value)) {
      throw rtl::Exception("Unable to write to " + fileName_);
    }
  }
  Change(fileName_, [&](IniDocument& d) {
    for (const IniValue& v : values) d.SetValue(v.section, v.key, ValueStored(v.value));
    return true;
  });
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, rtl::IntToStr(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(const std::string& section) const {
  return !ReadSection(section).empty();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Load(fileName_)->RawValue(section, key).has_value();
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  return Load(fileName_)->KeyNames(section);
}

std::vector<std::string> IniFile::ReadSections() const { return Load(fileName_)->SectionNames(); }

void IniFile::EraseSection(const std::string& section) {
  if (!Load(fileName_)->HasSection(section)) return;
  Change(fileName_, [&](IniDocument& d) { return d.RemoveSection(section); });
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  if (!ValueExists(section, key)) return;
  Change(fileName_, [&](IniDocument& d) { return d.RemoveValue(section, key); });
}

}  // namespace win
