/*
 * Converts one job's MS-DOS chart of accounts in two phases through the temporary TabAux table.
 * RecodeChartOfAccounts opens the chart read-only, creates TabAux from TabAuxDictionary, and
 * CopyChart fills it. It then empties the run's target, and NumberAccounts walks TabAux, calling
 * AppendAccount, which fills each new account through the job's field map and conversion rules.
 * The run's level counters, progress gauge and target are shared by every step, and a scoped
 * clean-up object ends the progress, closes both tables and deletes the TabAux file however the
 * pass ends.
 */
#include "dos_converter/chart_of_accounts.h"

#include "dbf/dbase_table.h"
#include "dos_converter/conversion_rules.h"
#include "dos_converter/names.h"
#include "dos_converter/text_routines.h"
#include "dos_converter/whole_numbers.h"
#include "platform/kernel/files.h"
#include "platform/kernel/text.h"
#include "zeclient/components/database.h"
#include "zeclient/components/session.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/client_database.h"

namespace gralen {
namespace {

// Unique index on ORDEM in TabAux; it is also selected on the target so that FindKey searches the
// target's primary key.
constexpr char kPrimaryIndex[] = "ZE$PRIMARY";
constexpr char kCopyingMessage[] = "Convertendo Plano de Contas...";
constexpr char kNumberingMessage[] = "Processando Plano de Contas...";
// Steps of the second phase per account: the 17 fields of a new account and the account itself.
constexpr int kNumberingStepsPerAccount = 18;

constexpr int32_t kTextType = 46;
constexpr int32_t kMoneyType = 14;

struct TTabAuxField {
  const char* name;
  int32_t type;
  int32_t units;
};

// Order matters: ORDEM must stay at position 0, since TabAuxDictionary keys field 0 and CopyChart
// starts copying at kFirstCopiedField.
constexpr TTabAuxField kTabAuxFields[] = {
    {"ORDEM", kTextType, 65},  {"NOME1", kTextType, 10},  {"NOME2", kTextType, 33},
    {"NOME3", kTextType, 33},  {"NOME4", kTextType, 33},  {"NOME5", kTextType, 33},
    {"CODORD", kTextType, 10}, {"GR", kTextType, 1},      {"CODSEQ", kTextType, 6},
    {"GRP", kTextType, 2},     {"GRPORD", kTextType, 4},  {"DEVCR", kTextType, 1},
    {"CORRE", kTextType, 1},   {"DEPRE", kMoneyType, 6},  {"VICCUS", kTextType, 1},
};

// Every TabAux field after ORDEM comes from the MS-DOS field of its name.
constexpr size_t kFirstCopiedField = 1;

void DeleteIfThere(const std::string& file) {
  if (!file.empty() && win::FileExists(file)) win::DeleteFile(file);
}

// First phase: the MS-DOS chart into TabAux, which orders it by ORDEM.
void CopyChart(TConversionRun& run, dbf::TDbaseTable& chart, ze::TzeTable& tabAux) {
  for (chart.First(); !chart.Eof(); chart.Next()) {
    tabAux.Append();
    // The key is the two texts joined as read, so CODORD 11 with NOME5 CAIXA gives 11CAIXA.
    tabAux.FieldByName("ORDEM")->SetAsString(chart.FieldByName("CODORD")->AsString() +
                                             chart.FieldByName("NOME5")->AsString());
    for (size_t i = kFirstCopiedField; i < std::size(kTabAuxFields); ++i) {
      const char* name = kTabAuxFields[i].name;
      tabAux.FieldByName(name)->SetAsString(chart.FieldByName(name)->AsString());
    }
    tabAux.Post();
    run.progress.Step(1);
  }
}

// One new account of the target from TabAux's current record.
void AppendAccount(TConversionRun& run, ze::TzeTable& tabAux, int job, int64_t level,
                   const std::string& code) {
  const TJobFieldMap& fieldMap = run.tables.fieldMap[static_cast<size_t>(job)];
  // Clamped so the loop never reads past the field map: a negative count gives no fields, and a
  // count above kFieldMapEntries is cut down to it.
  const int fieldCount = std::clamp(run.tables.FieldCount(job), 0, kFieldMapEntries);
  run.target.Append();
  for (int i = 0; i < fieldCount; ++i) {
    const TFieldMapEntry& entry = fieldMap[static_cast<size_t>(i)];
    db::TField* target = run.target.FieldByName(entry.target);
    // Four cases: an empty rule copies the TabAux value unchanged; a source matched against CODORD
    // gets the level and the built code; a rule matched against PARDEPRE gets NOME5 and DEPRE as a
    // number; any other rule gets the source value.
    if (entry.rule.empty()) {
      target->SetAsVariant(tabAux.FieldByName(entry.source)->AsVariant());
    } else if (ContainsText("CODORD", entry.source)) {
      target->SetAsVariant(ApplyConversionRule(entry.rule, db::Variant(level), db::Variant(code),
                                               0, run.levels));
    } else if (ContainsText("PARDEPRE", entry.rule)) {
      target->SetAsVariant(ApplyConversionRule(
          entry.rule, db::Variant(tabAux.FieldByName("NOME5")->AsString()), db::Variant(""),
          tabAux.FieldByName("DEPRE")->AsFloat(), run.levels));
    } else {
      target->SetAsVariant(ApplyConversionRule(
          entry.rule, tabAux.FieldByName(entry.source)->AsVariant(), db::Variant(""), 0,
          run.levels));
    }
  }
  run.progress.Step(fieldCount);
  run.target.Post();
}

// Second phase: TabAux in ORDEM order, each account numbered and appended unless the target has
// it already.
void NumberAccounts(TConversionRun& run, ze::TzeTable& tabAux, int job) {
  // The counters start over on each pass, so codes never continue from an earlier job.
  run.levels.Reset();
  for (tabAux.First(); !tabAux.Eof(); tabAux.Next()) {
    const std::string grade = tabAux.FieldByName("GR")->AsString();
    const int64_t level = WholeNumberOf(grade);
    // This level's counter is bumped before the code is built; code starts as the GR text and is
    // handed to BuildAccountCode to be built from the counters.
    run.levels.BumpAccountLevel(level);
    std::string code = grade;
    run.levels.BuildAccountCode(level, false, code);
    const std::string name5 = tabAux.FieldByName("NOME5")->AsString();
    // The target was emptied before this phase, so a match can only be an account appended earlier
    // in this pass with the same code and NOME5; that duplicate is skipped and advances the gauge
    // by only one step.
    if (!run.target.FindKey({db::Variant(code), db::Variant(""), db::Variant(name5)})) {
      AppendAccount(run, tabAux, job, level, code);
    }
    run.progress.Step(1);
  }
}

}  // namespace

std::unique_ptr<ze::TzeDataDictionary> TabAuxDictionary() {
  auto dictionary =
      std::make_unique<ze::TzeDataDictionary>(ze::TzeDataDictionary::kDefaultBlockSize);
  for (const TTabAuxField& field : kTabAuxFields)
    dictionary->AddField(field.name, "", field.type, field.units, 0, false);
  const int32_t key[] = {0};
  dictionary->AddIndex(kPrimaryIndex, "", 0, 1, key, false, true, false);
  return dictionary;
}

void CreateTabAux(ze::TzeSession& session, const std::string& aliasName,
                  const std::string& tableName) {
  auto dictionary = TabAuxDictionary();
  // The database component lives only for this call; the table is opened later through the alias
  // alone.
  auto database = std::make_unique<ze::TzeDatabase>();
  database->SetSessionName(session.SessionName());
  database->SetAliasName(aliasName);
  database->SetDatabaseName("MainDataBase");
  database->Open();
  ze::ClientDatabaseCreateTable(database->GetDatabaseHandle(), false, tableName, *dictionary);
}

void RecodeChartOfAccounts(TConversionRun& run, int job) {
  const TJobRow& row = run.tables.jobTable[static_cast<size_t>(job)];
  const std::string database = run.target.DatabaseName();
  auto chart = std::make_unique<dbf::TDbaseTable>("Chart");
  chart->SetReadOnly(true);
  chart->SetRunTimePath(DosSourceDirectory(run.dosBasePath, row[jcScope], run.choices.dosCode));
  chart->SetTableName(DosSourceTableName(row[jcSource], row[jcScope], run.choices.dosCode));
  chart->Open();
  const int accounts = chart->RecordCount();

  // Deleted through the file system, in the folder the server gives for the alias; a folder the
  // client cannot reach keeps the file, and the next pass empties and reuses it.
  const std::string folder = IncludeBackslash(rtl::Trim(run.session.GetAliasPath(database)));
  const std::string tabAuxFile = folder.empty() ? std::string() : TabAuxFileName(folder);
  auto tabAux = std::make_unique<ze::TzeTable>();
  // Declared after tabAux, so its destructor runs first, while tabAux still exists, both on a
  // normal return and while an exception unwinds.
  struct CleanUp {
    TConversionRun& run;
    ze::TzeTable& tabAux;
    const std::string& file;
    ~CleanUp() {
      run.progress.End();
      try {
        run.target.Close();
        tabAux.Close();
      } catch (const std::exception&) {
        // The error that ended the pass is the one the user sees.
      }
      DeleteIfThere(file);
    }
  } cleanUp{run, *tabAux, tabAuxFile};

  // A file left by an earlier pass is removed before the table is created again.
  DeleteIfThere(tabAuxFile);
  CreateTabAux(run.session, database, std::string(kTabAuxTableName));
  tabAux->SetSessionName(run.session.SessionName());
  tabAux->SetDatabaseName(database);
  tabAux->SetTableName(std::string(kTabAuxComponentName));
  tabAux->Close();
  tabAux->EmptyTable();
  tabAux->Open();
  // The primary index makes First and Next in NumberAccounts walk TabAux in ORDEM order.
  tabAux->SetIndexName(kPrimaryIndex);

  run.progress.Begin(kCopyingMessage, accounts);
  CopyChart(run, *chart, *tabAux);

  // The target's records are dropped before numbering, so the converted chart replaces what the
  // target held; the primary index is then selected for FindKey.
  run.target.Close();
  run.target.EmptyTable();
  run.target.Open();
  run.target.SetIndexName(kPrimaryIndex);
  // For 10 accounts the range is 180 steps. Each account adds one step, plus fieldCount more when
  // it is appended.
  run.progress.Begin(kNumberingMessage, kNumberingStepsPerAccount * accounts);
  NumberAccounts(run, *tabAux, job);
}

}  // namespace gralen
