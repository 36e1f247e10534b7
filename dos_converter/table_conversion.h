// The conversion run: every ticked job of a system copies one MS-DOS dBASE table into one existing
// ZovadEzare table of the destination company, field by field through the job's field map and
// value rules. The chart of accounts takes its own road (chart_of_accounts.h).
//
// A job whose target file is missing is skipped without a word. A destination company missing from
// the company table ends its job after a warning. Any other error ends the whole run: the jobs
// before it stay done, and the error reaches the caller (the window shows it in the application's
// error box). A run that goes through ends with the box "Processo Concuído!".
//
// The MS-DOS tables are only read: they stay as they were, byte for byte.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dos_converter/account_codes.h"
#include "dos_converter/job_tables.h"
#include "platform/forms/gauges.h"
#include "platform/forms/std_controls.h"

namespace dbf {
class TDbaseTable;
}
namespace ze {
class TzeSession;
class TzeTable;
}  // namespace ze

namespace gralen {

// What the user chose in the window, taken when the run starts.
struct TRunChoices {
  std::string drive;            // the MS-DOS drive root, "C:\"
  std::string destinationCode;  // the Windows company, three digits
  std::string year;             // the destination year; empty when none is chosen
  std::string dosCode;          // the MS-DOS company's CODEM, as the registry stores it
  std::string e3Flag;           // its E3 flag (accounting registry)
};

// The window's progress label and gauge.
struct TProgressControls {
  forms::TLabel& label;
  forms::TGauge& gauge;
};

// The progress of one job: its message in the label and its steps in the gauge, drawn again as
// they change.
class TRunProgress {
 public:
  explicit TRunProgress(const TProgressControls& controls) : controls_(controls) {}
  void Begin(const std::string& message, int maximum);
  void Step(int steps);
  // The label cleared and the gauge back to 0.
  void End();

 private:
  TProgressControls controls_;
  int shownPercent_ = -1;
};

// What the jobs of one run share.
struct TConversionRun {
  std::string code;         // "ZWN" or "ZRB"
  std::string dosBasePath;  // drive and product folder, "C:\CONTABIL"
  TRunChoices choices;
  ze::TzeSession& session;
  TJobTables tables;
  dbf::TDbaseTable& source;
  ze::TzeTable& target;
  TRunProgress progress;
  TAccountLevels levels;
};

void ConvertAccountingSystem(const TRunChoices& choices, const TAccountingTicks& ticked,
                             ze::TzeSession& session, const TProgressControls& progress);
void ConvertFiscalSystem(const TRunChoices& choices, const TFiscalTicks& ticked,
                         ze::TzeSession& session, const TProgressControls& progress);

// One job on the run's source and target, which the caller has pointed at the job's tables. The
// field map and keys are the job's own copies: the counters of its numbering rules start afresh
// for every job.
void ConvertTable(TConversionRun& run, int job, int fieldCount, TJobFieldMap fieldMap,
                  int keyCount, TJobKeys keys);

}  // namespace gralen
