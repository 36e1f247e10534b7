// The conversion job tables. Everything that differs between the conversions of the two systems is
// data: which jobs run, from which MS-DOS table into which ZovadEzare table, how each target field
// is filled and how a record is recognised as already present. A run fills the tables from the
// ticks of its file-choice window, then the runner reads them.
//
// All cells are text (Windows-1252); numbers are decimal text read with a default of 0, and an
// empty cell is an empty text. Jobs 0 to 4 of the accounting system and 0 to 3 of the fiscal one
// are filled; the other rows stay empty and are skipped.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace gralen {

inline constexpr int kJobCount = 11;
inline constexpr int kFieldMapEntries = 31;
inline constexpr int kKeysPerJob = 10;

// Columns of a job row.
enum TJobColumn : int {
  jcSelected,    // "S": the job runs; anything else skips it
  jcMessage,     // the progress text while the job runs
  jcFieldCount,  // field map entries used (0 to 31)
  jcKeyCount,    // keys used (0 to 10)
  jcTarget,      // ZovadEzare table, without company code and extension
  jcSource,      // MS-DOS table, without company code and extension
  jcScope,       // "G" general, "A" company and year, "E" company only
  jcIndex,       // index set on the target before the job; its key searches go there
  kJobColumnCount
};

using TJobRow = std::array<std::string, kJobColumnCount>;

// How one target field is filled: from the source field, through the rule (empty: a plain copy;
// "INC3", "INC5", "INC6" number the records from counter, its start value).
struct TFieldMapEntry {
  std::string target;
  std::string source;
  std::string rule;
  std::string counter;
  bool operator==(const TFieldMapEntry&) const = default;
};

using TJobFieldMap = std::array<TFieldMapEntry, kFieldMapEntries>;
// A key definition: a source field name; "999" and a source field name (the value in three
// digits); or empty (an empty value).
using TJobKeys = std::array<std::string, kKeysPerJob>;

struct TJobTables {
  std::array<TJobRow, kJobCount> jobTable;
  std::array<TJobFieldMap, kJobCount> fieldMap;
  std::array<TJobKeys, kJobCount> keyTable;

  // The clearing at the start of a run: the selection, message and counts of every job, the
  // target, source and rule of every field map entry, and every key. Targets, sources, scopes,
  // indexes and counters are overwritten only where a run assigns them; with its selection mark
  // gone, what an unticked job leaves behind has no effect.
  void ClearForRun();

  bool Selected(int job) const;
  int FieldCount(int job) const;
  int KeyCount(int job) const;
};

// The jobs each system's file-choice window offers, in order: accounting "ZWN" jobs 0 to 4 and
// fiscal "ZRB" jobs 0 to 3.
inline constexpr int kAccountingJobCount = 5;
inline constexpr int kFiscalJobCount = 4;
using TAccountingTicks = std::array<bool, kAccountingJobCount>;
using TFiscalTicks = std::array<bool, kFiscalJobCount>;

// Clears the tables for a run and fills them: the ticked jobs get their whole row with "S", every
// job of the system its field map and keys. The fixed-assets job keeps the cost centre "001" for
// every asset only when e3Flag, the MS-DOS company's E3 flag, is exactly "S".
void FillAccountingJobs(TJobTables& tables, const TAccountingTicks& ticked,
                        std::string_view e3Flag);
void FillFiscalJobs(TJobTables& tables, const TFiscalTicks& ticked);

// The check box captions of the file-choice windows, one per job, in job order.
std::vector<std::string> AccountingJobCaptions();
std::vector<std::string> FiscalJobCaptions();

}  // namespace gralen
