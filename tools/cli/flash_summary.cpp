/*
 * Turns a run's rows into the summary, the closing hints and the exit status. SummarizeFlash
 * converts each row with SummaryRowOf and settles the status before it calls the reporter, which
 * is given that status too; SayWhatIsLeft follows with what remains to be done. A row with a null
 * Update has no device update to ask, so its reason and its hint are worded here from the row's
 * own fields.
 */
#include "flash_summary.h"

#include "console.h"
#include "exit_codes.h"
#include "output.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {
namespace {

using update::TUpdateOutcome;

const char* OutcomeWord(TUpdateOutcome outcome) {
  switch (outcome) {
    case TUpdateOutcome::Flashed:
      return "flashed";
    case TUpdateOutcome::Written:
      return "written";
    case TUpdateOutcome::Failed:
      return "failed";
    case TUpdateOutcome::Interrupted:
      return "interrupted";
    case TUpdateOutcome::NotStarted:
      return "not started";
    case TUpdateOutcome::Restarted:
      return "restarted";
    case TUpdateOutcome::NotRestarted:
      return "not restarted";
  }
  // Only a value outside the listed outcomes gets here, as each case returns.
  return "";
}

std::string ReasonOf(const update::TUpdateRow& row) {
  if (row.Update != nullptr) {
    return update::ReasonWords(*row.Update);
  }
  return row.Outcome == TUpdateOutcome::NotRestarted && row.ResetSent
             ? "entered update mode during the run; did not come back"
             : "entered update mode during the run";
}

TSummaryRow SummaryRowOf(const update::TUpdateRow& row) {
  TSummaryRow summary;
  summary.Device = row.Device;
  summary.Kind = DeviceKindName(row.Kind);
  summary.Outcome = OutcomeWord(row.Outcome);
  summary.Bytes = row.Bytes;
  // A row without a time is passed on as -1, since the summary's field is a plain number.
  summary.Milliseconds = row.Milliseconds.value_or(-1);
  summary.Reason = ReasonOf(row);
  summary.ExitCode = ExitCodeOf(row.Failure);
  summary.LeftInUpdateMode = row.LeftInUpdateMode;
  return summary;
}

// A failed device told its way out of update mode in its failure line.
void SayWhatIsLeft(const TReporter& reporter, const std::vector<update::TUpdateRow>& rows,
                   bool interrupted) {
  std::vector<std::string> left;
  for (const update::TUpdateRow& row : rows) {
    if (row.Update == nullptr) {
      if (row.LeftInUpdateMode) {
        left.push_back(row.Device + ": entered update mode during the run; " +
                       UpdateModeHint(row.Device));
      }
    } else if (row.Outcome != TUpdateOutcome::Failed) {
      // The reporter decides whether the device needs anything; no value means there is nothing to
      // tell and no line is added.
      if (const std::optional<std::string> next = reporter.NextStep(*row.Update)) {
        left.push_back(row.Device + ": " + *next);
      }
    }
  }
  if (interrupted) {
    ReportError(left.empty() ? "interrupted; nothing more was sent, no device was left in "
                               "update mode"
                             : "interrupted; nothing more was sent");
  }
  for (const std::string& line : left) {
    ReportError(line);
  }
}

}  // namespace

int SummarizeFlash(TReporter& reporter, const std::vector<update::TUpdateRow>& rows,
                   bool interrupted) {
  std::vector<TSummaryRow> summary;
  int status = kExitSuccess;
  for (const update::TUpdateRow& row : rows) {
    summary.push_back(SummaryRowOf(row));
    // The first failure in row order stays: statuses 0, 4, 5 give 4, because nothing is taken over
    // once the status is no longer success.
    if (status == kExitSuccess) {
      status = summary.back().ExitCode;
    }
  }
  if (interrupted) {
    // Set after the loop, so that 130 replaces a device's failure as well.
    status = kExitInterrupted;
  }
  reporter.Summary(summary, status);
  SayWhatIsLeft(reporter, rows, interrupted);
  return status;
}

}  // namespace zarvik::cli
