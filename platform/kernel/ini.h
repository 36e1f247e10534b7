// INI files with Windows profile rules: sections and keys compare without regard to ASCII case;
// values are trimmed of surrounding blanks and of one pair of enclosing quotes; a missing file,
// section or key gives the caller's default; the file is created on the first write and every write
// goes straight to disk, replacing the whole file at once. A value is written so that it reads back
// as it was given: one the reading would change (surrounding blanks, enclosing quotes) is written
// inside a pair of quotes; one that cannot be held on a line (a CR, an LF, a NUL) is refused. Text
// is Windows-1252 bytes. The file name is a Windows path resolved through the drive map (files.h)
// or a host path.
#pragma once

#include <string>
#include <vector>

namespace win {

// One value of a write of several.
struct IniValue {
  std::string section;
  std::string key;
  std::string value;
};

class IniFile {
 public:
  explicit IniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Every value in one replacement of the file: when one of them cannot be stored, none is, and
  // the file stays as it was.
  void WriteStrings(const std::vector<IniValue>& values);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSection(const std::string& section) const;   // key names
  std::vector<std::string> ReadSections() const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  std::string fileName_;
};

}  // namespace win
