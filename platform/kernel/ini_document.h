// The text of a profile file ("[section]" headers and "key=value" lines), held line by line so an
// edit rewrites only the lines it touches and keeps comments, blank lines, unknown lines and each
// line's own ending. A line ends at a CR, an LF or a CR LF, as Windows reads a profile file, so a
// value never holds a line break; a file mixing endings is written back byte for byte where it was
// not edited, and new lines take the file's first ending. Sections and keys compare without regard
// to ASCII case; when a name appears twice, the first one counts. Values are handed out raw (every
// byte after the first "="): the INI file trims them, the registry store does not.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

class IniDocument {
 public:
  static IniDocument Parse(std::string_view text);
  std::string Text() const;

  bool HasSection(std::string_view section) const;
  std::vector<std::string> SectionNames() const;  // in file order, first spelling, no repeats
  std::vector<std::string> KeyNames(std::string_view section) const;
  std::optional<std::string> RawValue(std::string_view section, std::string_view key) const;

  void AddSection(std::string_view section);  // no change when it exists
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  bool RemoveValue(std::string_view section, std::string_view key);
  bool RemoveSection(std::string_view section);  // every section of that name

  // Whether a name or value can be stored without changing the file's structure: no line breaks,
  // no NUL, and for names nothing a reader would take for a header, a comment or the "=".
  static bool IsStorableSection(std::string_view section);
  static bool IsStorableKey(std::string_view key);
  static bool IsStorableValue(std::string_view value);

 private:
  enum class Kind { Other, Section, Entry };
  struct Line {
    std::string text;    // without its line ending
    std::string ending;  // "\n", "\r\n" or "\r"; for the file's last line also ""
    Kind kind = Kind::Other;
    std::string name;  // section name or key, trimmed
    size_t valueStart = 0;
  };

  static Line Classify(std::string text, std::string ending);
  // A new line, ended as the file's lines are.
  Line NewLine(std::string text) const { return Classify(std::move(text), lineEnd_); }
  // Index of the first header of the section, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section that starts at header index h.
  size_t SectionEnd(size_t h) const;
  size_t FindKey(size_t h, std::string_view key) const;

  std::vector<Line> lines_;
  std::string lineEnd_ = "\n";
  bool byteOrderMark_ = false;
};

bool SameAsciiText(std::string_view a, std::string_view b);
std::string TrimBlanks(std::string_view s);

}  // namespace win
