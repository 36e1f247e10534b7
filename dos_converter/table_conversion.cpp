#include "dos_converter/table_conversion.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "dbf/dbase_table.h"
#include "dos_converter/chart_of_accounts.h"
#include "dos_converter/conversion_rules.h"
#include "dos_converter/key_values.h"
#include "dos_converter/message_routines.h"
#include "dos_converter/names.h"
#include "dos_converter/text_routines.h"
#include "dos_converter/whole_numbers.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"

namespace gralen {
namespace {

constexpr char kCompletedText[] = "Processo Concuído!        ";
constexpr char kNoDestinationCompany[] = "Código da Empresa Destino não Encontrado !";
constexpr char kPrimaryIndex[] = "ZE$PRIMARY";

// The numbering rules the runner counts itself, and their digits.
int CounterDigits(std::string_view rule) {
  if (rule == "INC3") return 3;
  if (rule == "INC5") return 5;
  if (rule == "INC6") return 6;
  return 0;
}

bool Holds(const std::string& upperName, const char* part) {
  return upperName.find(part) != std::string::npos;
}

// Fills one target field from the source's current record. With numbering, the INC rules count
// from the entry's counter instead of reading the source.
void MapEntry(TConversionRun& run, TFieldMapEntry& entry, bool numbering) {
  db::TField* target = run.target.FieldByName(entry.target);
  if (const int digits = numbering ? CounterDigits(entry.rule) : 0; digits > 0) {
    const int64_t number = WholeNumberOf(entry.counter) + 1;
    target->SetAsString(ZeroPadded(number, digits));
    entry.counter = std::to_string(number);
    return;
  }
  const db::Variant value = run.source.FieldByName(entry.source)->AsVariant();
  if (entry.rule.empty()) {
    target->SetAsVariant(value);
  } else {
    target->SetAsVariant(ApplyConversionRule(entry.rule, value, db::Variant(""), 0, run.levels));
  }
}

// The destination company's own record gets the values of every registry record of the chosen
// MS-DOS company (the last one wins when the registry holds it twice).
void CopyCompanyRecord(TConversionRun& run, int fieldCount, TJobFieldMap& fieldMap) {
  if (!run.target.FindKey({db::Variant(run.choices.destinationCode)})) {
    ShowWarning(win::Utf8ToAnsi(kNoDestinationCompany));
    return;
  }
  for (; !run.source.Eof(); run.source.Next()) {
    if (run.source.FieldByName("CODEM")->AsString() == run.choices.dosCode) {
      run.target.Edit();
      for (int i = 0; i < fieldCount; ++i) MapEntry(run, fieldMap[static_cast<size_t>(i)], false);
      run.target.Post();
    }
    run.progress.Step(fieldCount);
  }
}

// The destination company's own parameters record gets the values of the source's first record,
// when the company is in the product's company table and has such a record.
void CopyCompanyParameters(TConversionRun& run, int fieldCount, TJobFieldMap& fieldMap) {
  const std::string destination = run.choices.destinationCode;
  bool companyKnown = false;
  {
    auto companies = std::make_unique<ze::TzeTable>();
    companies->SetSessionName(run.session.SessionName());
    companies->SetDatabaseName(GeraisAlias(run.code));
    companies->SetTableName(std::string(FindProduct(run.code)->companyTable));
    companies->Open();
    companies->SetIndexName(kPrimaryIndex);
    companyKnown = companies->FindKey({db::Variant(destination)});
    companies->Close();
  }
  // The parameters row is the destination company's own, never merely the table's first one.
  const std::string key = companyKnown ? destination : std::string();
  if (key.empty() || !run.target.FindKey({db::Variant(key)})) return;
  run.target.Edit();
  for (int i = 0; i < fieldCount; ++i) {
    MapEntry(run, fieldMap[static_cast<size_t>(i)], false);
    run.progress.Step(fieldCount);
  }
  run.target.Post();
}

// Appends the source records that are not in the target yet; a numbered job appends every one.
void AppendRecords(TConversionRun& run, int fieldCount, TJobFieldMap& fieldMap, int keyCount,
                   const TJobKeys& keys) {
  TKeySearchOf<ze::TzeTable> search(run.target);
  // Asked first: a numbered job appends whatever the key search would say, so it need not ask.
  const bool numbered = fieldMap[0].rule == "INC5";
  for (; !run.source.Eof(); run.source.Next()) {
    if (numbered || IsNewKey(keyCount, keys, fieldMap, run.source, search)) {
      run.target.Append();
      for (int i = 0; i < fieldCount; ++i) MapEntry(run, fieldMap[static_cast<size_t>(i)], true);
      run.target.Post();
    }
    run.progress.Step(fieldCount + 1);
  }
}

void RunJobs(std::string_view code, const TRunChoices& choices, ze::TzeSession& session,
             const TProgressControls& controls,
             const std::function<void(TJobTables&)>& fillTables) {
  auto source = std::make_unique<dbf::TDbaseTable>("Source");
  source->SetReadOnly(true);
  auto target = std::make_unique<ze::TzeTable>();
  target->SetSessionName(session.SessionName());
  TConversionRun run{std::string(code),
                     DosBasePath(choices.drive, FindProduct(code)->dosDirectory),
                     choices,
                     session,
                     {},
                     *source,
                     *target,
                     TRunProgress(controls),
                     {}};
  fillTables(run.tables);
  for (int job = 0; job < kJobCount; ++job) {
    if (!run.tables.Selected(job)) continue;
    source->Close();
    target->Close();
    const TJobRow& row = run.tables.jobTable[static_cast<size_t>(job)];
    const std::string& scope = row[jcScope];
    source->SetRunTimePath(DosSourceDirectory(run.dosBasePath, scope, choices.dosCode));
    source->SetTableName(DosSourceTableName(row[jcSource], scope, choices.dosCode));
    const std::string database =
        TargetDatabaseName(code, scope, choices.destinationCode, choices.year);
    target->SetDatabaseName(database);
    target->SetTableName(TargetTableName(row[jcTarget], scope, choices.destinationCode));
    // A job without its table (an alias the server does not know included) is left out.
    const std::string aliasPath = session.GetAliasPath(database);
    if (aliasPath.empty() ||
        !win::FileExists(IncludeBackslash(aliasPath) + target->TableName() + ".ZED"))
      continue;
    if (code == kAccountingCode && ContainsText("CGPL", row[jcSource])) {
      RecodeChartOfAccounts(run, job);
      continue;
    }
    ConvertTable(run, job, run.tables.FieldCount(job), run.tables.fieldMap[static_cast<size_t>(job)],
                 run.tables.KeyCount(job), run.tables.keyTable[static_cast<size_t>(job)]);
  }
  ShowWarning(win::Utf8ToAnsi(kCompletedText));
}

}  // namespace

void TRunProgress::Begin(const std::string& message, int maximum) {
  controls_.label.SetCaption(message);
  controls_.gauge.SetProgress(0);
  controls_.gauge.SetMaxValue(maximum);
  shownPercent_ = controls_.gauge.PercentDone();
  controls_.label.Repaint();
  controls_.gauge.Repaint();
}

void TRunProgress::Step(int steps) {
  controls_.gauge.AddProgress(steps);
  // Drawn again only when what it shows changes: a job of many records takes many steps.
  if (const int percent = controls_.gauge.PercentDone(); percent != shownPercent_) {
    shownPercent_ = percent;
    controls_.gauge.Repaint();
  }
}

void TRunProgress::End() {
  controls_.label.SetCaption("");
  controls_.gauge.SetProgress(0);
  shownPercent_ = -1;
}

void ConvertTable(TConversionRun& run, int job, int fieldCount, TJobFieldMap fieldMap,
                  int keyCount, TJobKeys keys) {
  fieldCount = std::clamp(fieldCount, 0, kFieldMapEntries);
  const TJobRow& row = run.tables.jobTable[static_cast<size_t>(job)];
  struct CleanUp {
    TConversionRun& run;
    ~CleanUp() {
      try {
        run.target.Close();
        run.source.Close();
      } catch (const std::exception&) {
        // The error that ended the job is the one the user sees.
      }
      run.progress.End();
    }
  } cleanUp{run};

  run.target.Close();
  const std::string name = rtl::UpperCase(run.target.TableName());
  const bool companyRecord = Holds(name, "EMP");
  const bool parameters = !companyRecord && Holds(name, "PEM");
  if (!companyRecord && !parameters) run.target.EmptyTable();
  run.target.Open();
  run.target.SetIndexName(row[jcIndex]);
  if (Holds(name, "CGCC")) {
    run.target.Append();
    run.target.FieldByName("CODCUS")->SetAsString("000");
    run.target.FieldByName("NOMCUS")->SetAsString(win::Utf8ToAnsi("PADRÃO"));
    run.target.Post();
  }
  if (!run.source.Active()) run.source.Open();
  run.source.First();
  const int records = run.source.RecordCount();
  run.progress.Begin(row[jcMessage],
                     companyRecord || parameters ? fieldCount : records + records * fieldCount);
  if (companyRecord) {
    CopyCompanyRecord(run, fieldCount, fieldMap);
  } else if (parameters) {
    CopyCompanyParameters(run, fieldCount, fieldMap);
  } else {
    AppendRecords(run, fieldCount, fieldMap, keyCount, keys);
  }
}

void ConvertAccountingSystem(const TRunChoices& choices, const TAccountingTicks& ticked,
                             ze::TzeSession& session, const TProgressControls& progress) {
  RunJobs(kAccountingCode, choices, session, progress,
                               [&](TJobTables& tables) {
                                 FillAccountingJobs(tables, ticked, choices.e3Flag);
                               });
}

void ConvertFiscalSystem(const TRunChoices& choices, const TFiscalTicks& ticked,
                         ze::TzeSession& session, const TProgressControls& progress) {
  RunJobs(kFiscalCode, choices, session, progress,
                           [&](TJobTables& tables) { FillFiscalJobs(tables, ticked); });
}

}  // namespace gralen
