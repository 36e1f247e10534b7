// Turns the text sources of the library's string tables into STR0 blobs compiled into the program.
//
//   ze_strtab table <source.txt> <TABLE_NAME> <expected entry count> <output.cpp>
//   ze_strtab register <output.cpp> <TABLE_NAME>...
//
// A source holds one entry a line: an id (decimal, or hexadecimal with 0x) and the text in double
// quotes, UTF-8. The text is every byte between the first and the last quote of the line, so
// leading and trailing blanks and inner quotes stay as written. Blank lines and lines starting
// with "#" are ignored. The build fails on a malformed line, an empty text, a repeated id or an
// entry count other than the expected one.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zeclient/base/strtab/str0_writer.h"

namespace {

struct SourceEntry {
  int32_t id;
  std::u16string text;
  int line;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": error: " << what << "\n";
  std::exit(1);
}

bool DecodeUtf8(const std::string& in, std::u16string& out) {
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    size_t extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= in.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(in[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return true;
}

bool ParseId(const std::string& text, int32_t& id) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long value;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    value = std::strtoll(text.c_str() + 2, &end, 16);
  } else {
    value = std::strtoll(text.c_str(), &end, 10);
  }
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  id = static_cast<int32_t>(value);
  return true;
}

std::vector<SourceEntry> ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot open the source");
  std::vector<SourceEntry> entries;
  std::map<int32_t, int> seen;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string where = path + ":" + std::to_string(lineNo);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t open = line.find('"', first);
    size_t close = line.rfind('"');
    if (open == std::string::npos || close == open || close != line.size() - 1) {
      Fail(where, "expected: id \"text\"");
    }
    std::string idText = line.substr(first, open - first);
    while (!idText.empty() && (idText.back() == ' ' || idText.back() == '\t')) idText.pop_back();
    SourceEntry entry;
    entry.line = lineNo;
    if (!ParseId(idText, entry.id)) Fail(where, "bad id '" + idText + "'");
    if (!DecodeUtf8(line.substr(open + 1, close - open - 1), entry.text)) {
      Fail(where, "the text is not valid UTF-8");
    }
    if (entry.text.empty()) Fail(where, "empty text (leave the id out instead)");
    auto [it, inserted] = seen.emplace(entry.id, lineNo);
    if (!inserted) {
      Fail(where, "id " + std::to_string(entry.id) + " repeats line " + std::to_string(it->second));
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.id < b.id; });
  return entries;
}

bool IsTableName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

void WriteFile(const std::string& path, const std::string& text) {
  // Written only when it changes, so that an unchanged table is not compiled again.
  std::ifstream old(path, std::ios::binary);
  if (old) {
    std::stringstream current;
    current << old.rdbuf();
    if (current.str() == text) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail(path, "cannot write the output");
}

int MakeTable(const std::string& source, const std::string& table, const std::string& countText,
              const std::string& output) {
  if (!IsTableName(table)) Fail(table, "a table name has only letters, digits and _");
  std::vector<SourceEntry> entries = ReadSource(source);
  char* end = nullptr;
  unsigned long expected = std::strtoul(countText.c_str(), &end, 10);
  if (countText.empty() || *end != '\0') Fail(countText, "bad expected count");
  if (entries.size() != expected) {
    Fail(source, table + " has " + std::to_string(entries.size()) + " entries, expected " +
                     std::to_string(expected));
  }
  std::vector<ze::strtab::Str0Entry> pairs;
  for (const SourceEntry& entry : entries) pairs.emplace_back(entry.id, entry.text);
  std::vector<unsigned char> blob = ze::strtab::BuildStr0(std::move(pairs));
  std::ostringstream out;
  const std::string sourceName = source.substr(source.find_last_of('/') + 1);
  out << "// Generated by ze_strtab from " << sourceName << ". Do not edit.\n"
      << "#include \"platform/kernel/resources.h\"\n\n"
      << "namespace ze::strtab {\n\nnamespace {\n\n"
      << "alignas(4) const unsigned char kBlob[" << blob.size() << "] = {";
  for (size_t i = 0; i < blob.size(); ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(blob[i]) << ',';
  }
  out << "\n};\n\n}  // namespace\n\n"
      << "void Register_" << table << "() {\n"
      << "  win::RegisterResource(\"" << table << "\", win::RT_RCDATA, kBlob, sizeof kBlob);\n"
      << "}\n\n}  // namespace ze::strtab\n";
  WriteFile(output, out.str());
  return 0;
}

int MakeRegister(const std::string& output, const std::vector<std::string>& tables) {
  std::ostringstream out;
  out << "// Generated by ze_strtab. Do not edit.\n"
      << "#include \"zeclient/base/string_resource.h\"\n\n"
      << "namespace ze {\n\nnamespace strtab {\n";
  for (const std::string& table : tables) {
    if (!IsTableName(table)) Fail(table, "a table name has only letters, digits and _");
    out << "void Register_" << table << "();\n";
  }
  out << "}  // namespace strtab\n\nvoid RegisterBuiltInStringTables() {\n";
  for (const std::string& table : tables) out << "  strtab::Register_" << table << "();\n";
  out << "}\n\n}  // namespace ze\n";
  WriteFile(output, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "table") return MakeTable(args[1], args[2], args[3], args[4]);
  if (args.size() >= 2 && args[0] == "register") {
    return MakeRegister(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  std::cerr << "usage: ze_strtab table <source.txt> <TABLE_NAME> <count> <output.cpp>\n"
               "       ze_strtab register <output.cpp> <TABLE_NAME>...\n";
  return 2;
}
