#include "examples/demo/program_runs.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alias_builder/alias_form.h"
#include "alias_builder/vasko_program.h"
#include "bde_converter/convert_form.h"
#include "bde_converter/pradel_program.h"
#include "dos_converter/file_choice_forms.h"
#include "dos_converter/gralen_program.h"
#include "dos_converter/main_form.h"
#include "examples/demo/table_report.h"
#include "examples/windows_tables.h"
#include "platform/forms/application.h"
#include "platform/forms/std_controls.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/forms/strings.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/text.h"
#include "zeclient/components/component_lookups.h"
#include "zeclient/components/session.h"
#include "zeclient/engine/client_session.h"

namespace demo {
namespace {

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Prints the boxes a program showed since the last call, with the answer to a question, and
// forgets them; false when one of them was an error or a warning.
class TBoxReport {
 public:
  TBoxReport(std::ostream& out, const char* program) : out_(out), program_(program) {}
  bool operator()() {
    bool fine = true;
    last_.clear();
    for (const auto& event : boxes_.Events()) {
      if (event.isBeep) continue;
      const forms::TMsgBox& box = event.box;
      const bool bad = box.kind == forms::TMsgBoxKind::mbkError ||
                       box.kind == forms::TMsgBoxKind::mbkWarning;
      fine = fine && !bad;
      out_ << "  " << program_
           << (bad ? " went wrong: "
                   : box.kind == forms::TMsgBoxKind::mbkConfirmation ? " asks: " : " says: ")
           << OneLine(box.text);
      last_ = OneLine(box.text);
      if (box.kind == forms::TMsgBoxKind::mbkConfirmation) {
        out_ << (event.answer == forms::mrYes ? " - Yes" : " - No");
      }
      out_ << "\n";
    }
    boxes_.Clear();
    return fine;
  }
  forms::THeadlessMessageBoxes& Boxes() { return boxes_; }
  // The text of the last box of the last call (UTF-8, on one line).
  const std::string& Last() const { return last_; }

 private:
  // The text in UTF-8 on one line: line breaks and runs of blanks become one blank.
  static std::string OneLine(const std::string& ansi) {
    std::string line;
    for (char c : win::AnsiToUtf8(ansi)) {
      if (c == '\r' || c == '\n') c = ' ';
      if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
      line += c;
    }
    return rtl::TrimRight(line);
  }

  std::ostream& out_;
  const char* program_;
  std::string last_;
  forms::TScopedHeadlessMessageBoxes boxes_;
};

// Runs a program block with the demo as its user: `act` gets the main window once the loop runs,
// and the box report to call after each step. False when the program did not start, or showed an
// error or a warning, or `act` returned false.
template <typename Form>
bool RunProgram(std::ostream& out, const char* program, int (*block)(),
                const std::function<bool(Form&, TBoxReport&)>& act) {
  TBoxReport report(out, program);
  bool acted = false;
  bool fine = false;
  {
    forms::TScopedHeadlessForms face;
    face.OnRun([&](forms::TCustomForm& form) {
      acted = true;
      fine = act(dynamic_cast<Form&>(form), report);
    });
    block();
  }
  if (!acted) out << "  " << program << " did not start.\n";
  return report() && acted && fine;
}

// Every alias the server knows, by name, with its path.
std::map<std::string, std::string> ServerAliases() {
  ze::TzeSession& session = ze::DefaultSession();
  forms::TStrings names;
  session.GetAliasNames(names);
  std::map<std::string, std::string> aliases;
  for (const std::string& name : names.Items()) aliases[name] = session.GetAliasPath(name);
  return aliases;
}

// The alias and table name a Paradox file of the sample lands under, by the naming scheme:
// BREVANT/CONTABIL/GERAIS/EMP001/ANO1999/CGCC001.DB -> ZWN_GERAIS_EMP001_ANO1999, CGCC001.
struct TLanding {
  std::string alias;
  std::string table;
};
TLanding LandingOf(const std::string& code, const std::string& path) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t to; (to = path.find('/', from)) != std::string::npos; from = to + 1) {
    parts.push_back(path.substr(from, to - from));
  }
  const std::string file = path.substr(from);
  std::string alias = code;
  for (size_t i = 2; i < parts.size(); ++i) alias += "_" + parts[i];  // after BREVANT/<product>
  return {alias, file.substr(0, file.rfind('.'))};
}

constexpr char kGralenDone[] = "Processo Concuído!";

// Gralen's systems as the demo converts them: the item of the system list, the year the books go
// to (none: the fiscal tables are the company's, not a year's), and the tables the jobs fill.
struct TGralenSystem {
  int item;
  const char* code;
  const char* name;
  const char* year;
  std::vector<const char*> companyTables;
  std::vector<const char*> generalTables;
};
const TGralenSystem kGralenSystems[] = {
    {2, "ZWN", "accounting", "1999", {"CGCC", "CGPL", "CGVL", "CGIM"}, {"CGEMP"}},
    {0, "ZRB", "fiscal", nullptr, {"LFCLI", "LFFOR"}, {"LFEMP", "LFPEM"}},
};

// Chooses the first item that starts with `start`, as the user would; false when there is none.
bool SelectItem(forms::TComboBox& combo, const std::string& start) {
  const std::vector<std::string> items = combo.Items().Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].rfind(start, 0) == 0) return combo.UserSelect(static_cast<int>(i));
  }
  return false;
}

// Ticks (or unticks) the fiscal parameters job in the fiscal file-choice window, through the
// window as the user would: Arquivos, the box, OK.
bool TickParameters(gralen::TFrmMain& form, bool ticked) {
  gralen::TFrmFiscal* fiscal = nullptr;
  forms::TApplication& application = forms::Application();
  for (int i = 0; i < application.ComponentCount(); ++i) {
    if (auto* found = dynamic_cast<gralen::TFrmFiscal*>(application.Components(i))) fiscal = found;
  }
  if (fiscal == nullptr || !form.btArquivos->UserClick()) return false;
  forms::TCheckBox& parameters = *fiscal->CheckBox(1);  // "Tabela de Parâmetros de Empresa"
  if (parameters.Checked() != ticked && !parameters.UserClick()) return false;
  return fiscal->btOK->UserClick() && parameters.Checked() == ticked;
}

// Gralen's program block as its main runs it: the dataset components started around it.
int GralenProgramBlock() {
  ze::TzeZedbUnit components;
  return gralen::RunGralen();
}

}  // namespace

void UseDemoLogin() {
  ze::SetLoginPreset(Setting("ZE_DEMO_USER", "ADMIN"), Setting("ZE_DEMO_PASSWORD", "ezare"));
}

bool RunVaskoHeadless(std::ostream& out) {
  out << "\n== Vasko registers the aliases of the Windows edition's directory trees\n";
  return RunProgram<vasko::TForm1>(
      out, "Vasko", vasko::RunVasko, [&](vasko::TForm1& form, TBoxReport& said) {
        // Items of the Sistema group: 0 fiscal (LFISCAL), 1 accounting (CONTABIL).
        for (const int product : {1, 0}) {
          const auto before = ServerAliases();
          form.sDrive->UserClearText();
          form.sDrive->UserType("C:");
          form.Sistema->UserSelect(product);
          form.BitBtn1->UserClick();
          for (const auto& [alias, path] : ServerAliases()) {
            if (before.count(alias) != 0) continue;
            out << "  " << alias << std::string(alias.size() < 28 ? 28 - alias.size() : 1, ' ')
                << win::AnsiToUtf8(path) << "\n";
          }
          if (!said()) return false;
        }
        return true;
      });
}

bool RunPradelHeadless(std::ostream& out) {
  out << "\n== Pradel copies the Windows edition's Paradox tables into ZovadEzare tables\n";
  return RunProgram<pradel::TfrmConvert>(
      out, "Pradel", pradel::RunPradel, [&](pradel::TfrmConvert& form, TBoxReport& said) {
        for (const examples::TWindowsProduct& product : examples::WindowsProducts()) {
          (product.code == "ZWN" ? form.rbContabil : form.rbFiscal)->UserClick();
          out << "  " << product.code << " from " << win::AnsiToUtf8(form.editDirFull->Text())
              << "\n";
          form.btnStart->UserClick();
          if (!said()) return false;
          // Tables with records, then those the Windows edition had made but not filled yet.
          std::map<std::string, std::string> empty;
          for (const examples::TBookTable& table : examples::WindowsTables()) {
            if (table.path.rfind(std::string(product.root) + "/", 0) != 0) continue;
            const TLanding landing = LandingOf(std::string(product.code), table.path);
            if (CountRecords(landing.alias, landing.table) == 0) {
              empty[landing.alias] += " " + landing.table;
            } else {
              ReportTable(out, landing.alias, landing.table);
            }
          }
          for (const auto& [alias, tables] : empty) {
            out << "  " << alias << ", made empty:" << tables << "\n";
          }
        }
        return true;
      });
}

bool RunGralenHeadless(std::ostream& out) {
  out << "\n== Gralen converts the MS-DOS books\n";
  return RunProgram<gralen::TFrmMain>(
      out, "Gralen", GralenProgramBlock, [&](gralen::TFrmMain& form, TBoxReport& said) {
        for (const TGralenSystem& system : kGralenSystems) {
          form.cbSistema->UserSelect(system.item);
          for (const char* company : {"001", "002"}) {
            // The MS-DOS company and the Windows company of the same code, and the year.
            const std::string item = std::string(company) + " - ";
            if (!SelectItem(*form.cbOrigem, item) || !SelectItem(*form.cbDestino, item) ||
                (system.year != nullptr && !SelectItem(*form.cbAno, system.year))) {
              out << "  Gralen does not offer the company " << company << " of " << system.code
                  << (system.year != nullptr ? std::string(" in ") + system.year : "") << ".\n";
              return false;
            }
            // The fiscal parameters are the office's one table (its first row): they go across
            // once, with the first company.
            if (system.year == nullptr && std::string(company) != "001" &&
                !TickParameters(form, false)) {
              out << "  Gralen's file choice could not be changed.\n";
              return false;
            }
            const std::string alias = std::string(system.code) + "_GERAIS_EMP" + company +
                                      (system.year != nullptr
                                           ? std::string("_ANO") + system.year
                                           : std::string());
            out << "  " << system.name << " books of " << win::AnsiToUtf8(form.cbOrigem->Text())
                << " -> " << alias << "\n";
            said.Boxes().ScriptAnswers({forms::mrYes});
            form.btIniciar->UserClick();
            // Gralen's warnings come in information boxes: a run went through only when its
            // last box is the one that says so.
            if (!said() || said.Last() != kGralenDone) return false;
            for (const char* table : system.companyTables) {
              ReportTable(out, alias, table + std::string(company));
            }
          }
          for (const char* table : system.generalTables) {
            ReportTable(out, std::string(system.code) + "_GERAIS", table);
          }
        }
        return true;
      });
}

}  // namespace demo
