/*
 * Drives a batch of device updates from its start to the exit status. The session delivers device
 * reports to the closure set in Route, which passes them to FBatch, and the port's wake handler
 * ticks the same batch; both do nothing once Ctrl+C came. Run handles the session's messages until
 * the batch is finished or interrupted. Summarize then turns the devices and the other scoreboards
 * into rows and one status, and SayWhatIsLeft adds what the user still has to do.
 */
#include "flash_run.h"

#include <algorithm>

#include "console.h"
#include "exit_codes.h"
#include "output.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::cli {
namespace {

// Longest sleep of the loop: how late Ctrl+C is told and the run ended (the
// devices send nothing more from the moment it comes). Reports and the
// engine's wakes end it earlier.
constexpr int kLoopBoundMilliseconds = 100;

}  // namespace

// The image size is clamped to 0 before the cast: a negative one would become a huge size_t and
// ask first() for more than the buffer holds. The port is given a function that asks the session
// for its link, so the session must outlive this object.
TFlashRun::TFlashRun(TLinkSession& session, const std::vector<update::TUpdateTarget>& targets,
                     const update::TUpdateSettings& settings, TReporter& reporter,
                     std::string imageName)
    : FSession(session),
      FReporter(reporter),
      FPort([&session] { return &session.Link(); }, LastSocketError),
      FHistory(update::FlashedImage(std::move(imageName),
                                    settings.ImageBuffer.first(
                                        static_cast<std::size_t>(std::max(settings.ImageSize, 0)))),
               [](const std::string& warning) { ReportError(warning); }),
      FObservers{this, &FHistory},
      FBatch(FPort, FObservers, settings, targets) {
  // Nothing goes out once Ctrl+C came, even before the loop notices.
  FPort.SetWakeHandler([this] {
    if (!Interrupted()) {
      FBatch.Tick();
    }
  });
  // These pointers are borrowed: the batch keeps owning the devices.
  std::vector<const TDeviceFlash*> lines;
  for (const auto& device : FBatch.Devices()) {
    lines.push_back(device.get());
  }
  FReporter.SetDevices(std::move(lines));
}

TFlashRun::~TFlashRun() {
  // The closure set in Route holds `this`; left in place, a later report would reach a destroyed
  // run.
  FSession.OnReport = nullptr;
}

int TFlashRun::Run() {
  // Comes before Start, so that an answer to the batch's first datagram finds the handler in
  // place.
  Route();
  FBatch.Start();
  while (!FBatch.Finished()) {
    FSession.HandleMessages();
    if (Interrupted()) {
      FBatch.Interrupt();
      break;
    }
    FReporter.Refresh();
    // Handling the messages may have ended the batch; without this second check the loop could
    // sleep up to 100 ms more for nothing.
    if (!FBatch.Finished()) {
      FSession.AwaitMessages(kLoopBoundMilliseconds);
    }
  }
  FReporter.Finish();
  return Summarize(Interrupted());
}

void TFlashRun::Route() {
  FSession.OnReport = [this](const update::TDeviceReport& report) {
    if (Interrupted()) {
      return;
    }
    // A queued report keeps its own datagram's time, which can be older
    // than the link's latest arrival; a posted state has none kept.
    update::TDeviceReport arrived = report;
    if (arrived.Arrival == 0) {
      arrived.Arrival = FPort.Arrival();
    }
    FBatch.Report(arrived);
  };
}

void TFlashRun::OtherScoreboardRestarting(const TEndpoint& scoreboard) {
  FReporter.Note(FormatEndpoint(scoreboard), "scoreboard_restart",
                 "a scoreboard outside the targets entered update mode during the run; "
                 "restarting it");
}

// The status is the first one that is not success, the targets in order and then the other
// scoreboards: 0, 5, 6 gives 5. Ctrl+C replaces it with 130.
int TFlashRun::Summarize(bool interrupted) {
  std::vector<TSummaryRow> rows;
  int status = kExitSuccess;
  for (const auto& device : FBatch.Devices()) {
    TSummaryRow row;
    row.Device = device->Target().Name;
    row.Kind = DeviceKindName(device->AnsweredAs().value_or(device->Target().Kind()));
    row.Bytes = device->BytesDone();
    row.Milliseconds = ElapsedMilliseconds(*device);
    row.Reason = device->Reason();
    row.ExitCode = ExitCodeOf(*device);
    row.LeftInUpdateMode = LeftInUpdateMode(*device);
    switch (device->Step()) {
      case TFlashStep::Flashed:
        row.Outcome = "flashed";
        break;
      case TFlashStep::Failed:
        row.Outcome = "failed";
        break;
      default:
        // A device in any other step did not get to its end. One that never began is known only by
        // the exact text of its reason, so rewording that text changes the outcome shown; its time
        // becomes -1.
        row.Outcome = device->Reason() == "not started" ? "not started" : "interrupted";
        row.Milliseconds = row.Outcome == "not started" ? -1 : row.Milliseconds;
        break;
    }
    if (status == kExitSuccess && row.ExitCode != kExitSuccess) {
      status = row.ExitCode;
    }
    rows.push_back(std::move(row));
  }
  for (const update::TOtherScoreboard& other : FBatch.OtherScoreboards()) {
    TSummaryRow row;
    row.Device = FormatEndpoint(other.Scoreboard);
    row.Kind = "scoreboard";
    row.Outcome = other.Back ? "restarted" : "not restarted";
    row.LeftInUpdateMode = !other.Back;
    // That a scoreboard did not come back is said only if a reset was sent to it.
    row.Reason = other.Back || !other.ResetSent
                     ? "entered update mode during the run"
                     : "entered update mode during the run; did not come back";
    if (!other.Back) {
      row.ExitCode = kExitLinkTimeout;
    }
    if (status == kExitSuccess && row.ExitCode != kExitSuccess) {
      status = row.ExitCode;
    }
    rows.push_back(std::move(row));
  }
  if (interrupted) {
    status = kExitInterrupted;
  }
  FReporter.Summary(rows, status);
  SayWhatIsLeft(interrupted);
  return status;
}

// A failed device told its way out of update mode in its failure line.
void TFlashRun::SayWhatIsLeft(bool interrupted) const {
  // Gathered before anything is reported, because the interruption line goes first and its words
  // depend on whether this list is empty.
  std::vector<std::string> left;
  for (const auto& device : FBatch.Devices()) {
    if (device->Step() == TFlashStep::Failed) {
      continue;
    }
    if (const std::optional<std::string> next = FReporter.NextStep(*device)) {
      left.push_back(device->Target().Name + ": " + *next);
    }
  }
  for (const update::TOtherScoreboard& other : FBatch.OtherScoreboards()) {
    if (!other.Back) {
      const std::string target = FormatEndpoint(other.Scoreboard);
      left.push_back(target + ": entered update mode during the run; " + UpdateModeHint(target));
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

}  // namespace zarvik::cli
