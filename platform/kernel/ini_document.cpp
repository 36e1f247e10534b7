/*
 * Splits profile text into classified lines, finds sections and keys by name regardless of ASCII
 * case, and edits the line list in place, so Text rebuilds every untouched line byte for byte.
 * Classify gives each line its kind, name and value offset, and new lines go through it too, so
 * edited lines are read as a later Parse will read them.
 */
#include "platform/kernel/ini_document.h"

#include <unordered_set>

namespace win {
namespace {

constexpr size_t npos = std::string::npos;

// Only a to z fold; bytes of 0x80 and above stay as they are, so accented Windows-1252 letters
// compare by exact byte.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Fold(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// A '[' after leading blanks makes a header whose name runs to the first ']', or to the line's end
// when there is none, so "[Odd" names Odd. A line with an '=' that does not start with ';' is an
// entry. Tracing "  K = v": the name is K and valueStart is 5, so the raw value is " v".
IniDocument::Line IniDocument::Classify(std::string text, std::string ending) {
  Line line;
  line.ending = std::move(ending);
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '[') {
    size_t close = text.find(']', i + 1);
    line.kind = Kind::Section;
    line.name =
        TrimBlanks(std::string_view(text).substr(i + 1, close == npos ? npos : close - i - 1));
  } else if (i < text.size() && text[i] != ';') {
    size_t eq = text.find('=', i);
    if (eq != npos) {
      line.kind = Kind::Entry;
      line.name = TrimBlanks(std::string_view(text).substr(i, eq - i));
      line.valueStart = eq + 1;
    }
  }
  line.text = std::move(text);
  return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  // A file saved by an editor that marks UTF-8 keeps its mark, but the first header is still read.
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, 3) == kByteOrderMark) {
    doc.byteOrderMark_ = true;
    text.remove_prefix(3);
  }
  // A line ends at a CR, an LF or a CR LF, as a Windows profile reader ends it: a CR is never part
  // of a value, so whatever a value read from the file holds can be written back.
  size_t start = 0;
  bool sawEnding = false;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(start, end == npos ? npos : end - start);
    size_t next = text.size();
    std::string ending;
    if (end != npos) {
      // The size check keeps a CR at the very end from reading past the text. In "a", CR, CR, "b",
      // the first CR is followed by another CR, so it ends its line alone.
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      ending = crlf ? "\r\n" : std::string(1, text[end]);
      next = end + ending.size();
      if (!sawEnding) {
        doc.lineEnd_ = ending;
        sawEnding = true;
      }
    }
    doc.lines_.push_back(Classify(std::string(line), std::move(ending)));
    start = next;
  }
  return doc;
}

std::string IniDocument::Text() const {
  std::string out = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    out += line.text;
    // The file's last line may end without an ending; once lines follow it, it needs one.
    out += line.ending.empty() && i + 1 < lines_.size() ? lineEnd_ : line.ending;
  }
  return out;
}

size_t IniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::Section && SameAsciiText(lines_[i].name, section)) return i;
  }
  return npos;
}

// Lines before the first header belong to no section, and a section runs up to the next header of
// any name.
size_t IniDocument::SectionEnd(size_t h) const {
  size_t i = h + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
  return i;
}

size_t IniDocument::FindKey(size_t h, std::string_view key) const {
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
    if (lines_[i].kind == Kind::Entry && SameAsciiText(lines_[i].name, key)) return i;
  }
  return npos;
}

bool IniDocument::HasSection(std::string_view section) const {
  return FindSection(section) != npos;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const Line& line : lines_) {
    if (line.kind == Kind::Section && seen.insert(Folded(line.name)).second) {
      names.push_back(line.name);
    }
  }
  return names;
}

// Only the block under the first header of that name is listed; keys under a later header with the
// same name are left out.
std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  size_t h = FindSection(section);
  if (h == npos) return names;
  std::unordered_set<std::string> seen;
  for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i) {
    if (lines_[i].kind == Kind::Entry && seen.insert(Folded(lines_[i].name)).second) {
      names.push_back(lines_[i].name);
    }
  }
  return names;
}

std::optional<std::string> IniDocument::RawValue(std::string_view section,
                                                 std::string_view key) const {
  size_t h = FindSection(section);
  if (h == npos) return std::nullopt;
  size_t k = FindKey(h, key);
  if (k == npos) return std::nullopt;
  return lines_[k].text.substr(lines_[k].valueStart);
}

void IniDocument::AddSection(std::string_view section) {
  if (FindSection(section) != npos) return;
  if (!lines_.empty() && !TrimBlanks(lines_.back().text).empty()) lines_.push_back(NewLine(""));
  lines_.push_back(NewLine("[" + std::string(section) + "]"));
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  AddSection(section);
  size_t h = FindSection(section);
  size_t k = FindKey(h, key);
  if (k != npos) {
    // The key's stored spelling and the line's own ending are kept, but the blanks around the name
    // and the '=' are dropped: "  K = v" becomes "K=new".
    lines_[k] = Classify(lines_[k].name + "=" + std::string(value), lines_[k].ending);
    return;
  }
  // After the last line of the section that is not blank, so a blank line before the next
  // header stays where it is.
  size_t at = SectionEnd(h);
  while (at > h + 1 && TrimBlanks(lines_[at - 1].text).empty()) --at;
  // For "[A]", "x=1", a blank line, then "[B]", the section end is the index of [B]. The blank
  // line is stepped back over, so the new key lands right after x=1.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                NewLine(std::string(key) + "=" + std::string(value)));
}

bool IniDocument::RemoveValue(std::string_view section, std::string_view key) {
  size_t h = FindSection(section);
  if (h == npos) return false;
  size_t k = FindKey(h, key);
  if (k == npos) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
  return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
  bool removed = false;
  // Each erase shifts the indexes, so the search starts again from the top until no header of that
  // name is left.
  for (size_t h = FindSection(section); h != npos; h = FindSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(h),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(h)));
    removed = true;
  }
  return removed;
}

bool IniDocument::IsStorableSection(std::string_view section) {
  // A ']' would cut the name short when read back, and surrounding blanks would be trimmed off; an
  // empty name passes here.
  return !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos &&
         TrimBlanks(section) == section;
}

bool IniDocument::IsStorableKey(std::string_view key) {
  std::string trimmed = TrimBlanks(key);
  // The first '=' splits a line, and a leading '[' or ';' would read as a header or a comment.
  // key[0] exists because the trimmed key is non-empty and equal to key.
  return !trimmed.empty() && trimmed == key && !HasLineBreakOrNul(key) &&
         key.find('=') == std::string_view::npos && key[0] != '[' && key[0] != ';';
}

// An '=' is allowed in a value, since only the first one on a line splits it.
bool IniDocument::IsStorableValue(std::string_view value) { return !HasLineBreakOrNul(value); }

}  // namespace win
