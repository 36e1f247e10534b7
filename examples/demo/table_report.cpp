/*
 * Prints what the server's tables hold by reading them back through the client. ReportTable and
 * CountRecords each open their own read-only table under the "[automatic]" session, with the alias
 * as database name, and count its records by walking it from First to Eof. ReportTable then walks
 * it again, printing up to the record limit of the table's kind, found in ShownFields.
 * ReportWhatLanded lists the default session's aliases and the *.zed files in each alias
 * directory, counting every file through CountRecords. Text is converted from ANSI to UTF-8 before
 * it is printed.
 */
#include "examples/demo/table_report.h"

#include <algorithm>
#include <exception>
#include <iomanip>
#include <string_view>
#include <vector>

#include "platform/dataset/field.h"
#include "platform/forms/strings.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"

namespace demo {
namespace {

// The fields shown of each kind of table (the name without its company code), and how many
// records.
struct TShownFields {
  // Compared with the upper-cased table name once its company digits are cut off, so entries must
  // be written in capitals.
  std::string_view table;
  // Looked up by name in each record; a name the table lacks is skipped, not reported.
  std::vector<std::string_view> fields;
  // The most records ReportTable prints for this kind; the rest are summed in a "(n more)" line.
  int records;
};

const std::vector<TShownFields>& ShownFields() {
  // Built on the first call and never destroyed, so the string_views and the returned reference
  // stay valid until the process ends.
  static const auto* shown = new std::vector<TShownFields>{
      {"CGEMP", {"EM_CODIGO", "EM_NOME", "EM_ENDERECO", "EM_BAIRRO", "EM_DATEX"}, 2},
      {"CGCC", {"CODCUS", "NOMCUS"}, 5},
      {"CGPL",
       {"CODORD", "PL_GRAU", "PL_NOME1", "PL_NOME2", "PL_NOME3", "PL_NOME4", "PL_NOME5",
        "PARDEPRE"},
       11},
      {"CGVL", {"CODSEQ", "CODCUS", "SDANT"}, 3},
      {"CGIM", {"CODBEM", "CODCUS", "DESCRICAO", "REFERENCIA", "SDANT"}, 3},
      {"CGLA", {"NUMERO", "DATA", "VALOR", "HISTORICO"}, 3},
      {"LFEMP", {"EM_CODIGO", "EM_NOME", "RE_CODIGO", "EM_DATEX", "EM_FILIAL"}, 2},
      {"LFPEM", {"EM_COD", "EM_ATIV_MUNIC", "EM_CGA_INSC", "EM_ALIQ_23", "EM_SIMPLES"}, 2},
      {"LFCLI", {"CL_CODIGO", "CL_NOME", "CL_CGC", "RE_CODIGO"}, 3},
      {"LFFOR", {"CL_CODIGO", "CL_NOME", "CL_CGC", "RE_CODIGO"}, 3},
  };
  return *shown;
}

// The kind of a table: its name less a trailing three-digit company code.
const TShownFields* ShownFieldsOf(const std::string& table) {
  std::string kind = rtl::UpperCase(table);
  // For example "cgpl001" becomes "CGPL001" and then "CGPL". "CGEM" stays whole because "GEM" is
  // not all digits, and a name of three or fewer characters is never cut.
  if (kind.size() > 3 && std::all_of(kind.end() - 3, kind.end(), ::isdigit)) kind.resize(kind.size() - 3);
  for (const TShownFields& shown : ShownFields()) {
    if (shown.table == kind) return &shown;
  }
  return nullptr;
}

// A value as the terminal shows it; a long text is cut for the screen, with its whole length.
std::string Shown(const db::TField& field) {
  constexpr size_t kLongest = 60;
  const std::string value = field.AsString();
  std::string text = win::AnsiToUtf8(value);
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so characters counts code points. The
    // cut falls at the start of the 61st, keeping 60. The length in parentheses is that of the
    // ANSI value before conversion.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > kLongest) {
      return text.substr(0, i) + "… (" + std::to_string(value.size()) + " characters)";
    }
  }
  return text;
}

int CountOpen(ze::TzeTable& table) {
  int count = 0;
  // Leaves the cursor at Eof, so a caller that reads records afterwards must call First again, as
  // ReportTable does.
  for (table.First(); !table.Eof(); table.Next()) ++count;
  return count;
}

ze::TzeTable* OpenTable(ze::TzeTable& table, const std::string& alias, const std::string& name) {
  table.SetSessionName("[automatic]");
  table.SetDatabaseName(alias);
  table.SetTableName(name);
  table.SetReadOnly(true);
  table.Open();
  return &table;
}

}  // namespace

void ReportTable(std::ostream& out, const std::string& alias, const std::string& table) {
  ze::TzeTable zed;
  OpenTable(zed, alias, table);
  const int records = CountOpen(zed);
  out << "  " << std::left << std::setw(40) << (alias + "\\" + table) << std::right
      << std::setw(4) << records << (records == 1 ? " record\n" : " records\n");
  const TShownFields* shown = ShownFieldsOf(table);
  if (shown == nullptr) return;
  int n = 0;
  // n counts the records printed and stops at the kind's limit. When the table has fewer records,
  // n ends equal to records.
  for (zed.First(); !zed.Eof() && n < shown->records; zed.Next(), ++n) {
    std::string line;
    for (std::string_view name : shown->fields) {
      const db::TField* field = zed.FindField(std::string(name));
      // A field that is absent, null or empty adds nothing, so a record whose shown fields are all
      // blank still prints an indented empty line.
      if (field == nullptr || field->IsNull() || field->AsString().empty()) continue;
      line += (line.empty() ? "" : "  ") + std::string(name) + "=" + Shown(*field);
    }
    out << "      " << line << "\n";
  }
  // For example, a CGPL table with 20 records and a limit of 11 prints "(9 more)".
  if (records > n) out << "      (" << records - n << " more)\n";
}

int CountRecords(const std::string& alias, const std::string& table) {
  ze::TzeTable zed;
  OpenTable(zed, alias, table);
  return CountOpen(zed);
}

void ReportWhatLanded(std::ostream& out) {
  ze::TzeSession& session = ze::DefaultSession();
  forms::TStrings aliases;
  session.GetAliasNames(aliases);
  std::vector<std::string> names = aliases.Items();
  // Sorted with rtl::CompareText rather than by byte order. The same order is used for the files
  // below.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return rtl::CompareText(a, b) < 0;
  });
  for (const std::string& alias : names) {
    const std::string path = session.GetAliasPath(alias);
    out << "  " << std::left << std::setw(28) << alias << std::right << " "
        << win::AnsiToUtf8(path) << "\n";
    std::vector<std::string> files;
    win::SearchRec found;
    // A backslash is added only when the path is non-empty and lacks one. An empty path gives the
    // bare pattern "*.zed".
    const std::string dir = path + (path.empty() || path.back() == '\\' ? "" : "\\");
    // A result of 0 means a match was found; directories are masked out of the attributes.
    if (win::FindFirst(dir + "*.zed", win::faAnyFile & ~win::faDirectory, found) == 0) {
      do {
        files.push_back(found.Name);
      } while (win::FindNext(found) == 0);
    }
    // Called whether or not FindFirst found anything.
    win::FindClose(found);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      return rtl::CompareText(a, b) < 0;
    });
    std::string empty;
    for (const std::string& file : files) {
      // The table name is the file name without its extension, which is what OpenTable is given.
      const std::string table = file.substr(0, file.rfind('.'));
      // A table that cannot be opened or walked is reported on its own line, and the loop goes on
      // with the next file.
      try {
        const int records = CountRecords(alias, table);
        // Empty tables get no line of their own; their file names are gathered and printed
        // together after the others.
        if (records == 0) {
          empty += " " + win::AnsiToUtf8(file);
          continue;
        }
        out << "      " << std::left << std::setw(22) << win::AnsiToUtf8(file) << std::right
            << std::setw(4) << records << (records == 1 ? " record\n" : " records\n");
      } catch (const std::exception& e) {
        out << "      " << win::AnsiToUtf8(file) << " cannot be read: " << win::AnsiToUtf8(e.what())
            << "\n";
      }
    }
    if (!empty.empty()) out << "      empty:" << empty << "\n";
  }
}

}  // namespace demo
