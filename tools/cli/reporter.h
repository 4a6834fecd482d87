// What the tool tells, through one sink chosen for the run: results on
// standard output (lines, or JSON with --json), progress and each failure
// once on standard error; in a flash each device's step and progress as it
// goes (lines redrawn in place on a terminal, plain lines otherwise, none with
// -q; JSON lines on standard output with --json), and the summary at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {

struct TSummaryRow {
  std::string Device;
  std::string Kind;
  std::string Outcome;  // flashed, failed, interrupted, not started, restarted
  std::size_t Bytes = 0;
  std::int64_t Milliseconds = -1;  // -1: not timed
  std::string Reason;
  int ExitCode = 0;
  bool LeftInUpdateMode = false;
};

// Image bytes acknowledged a second over the last few seconds, from the
// transfer's second second on: the first answers say nothing of the pace.
class TTransferRate {
 public:
  void Add(std::int64_t milliseconds, std::size_t bytes);
  std::optional<double> BytesPerSecond(std::int64_t milliseconds) const;
  // Whole seconds until `left` bytes are written at that pace.
  std::optional<std::int64_t> SecondsLeft(std::int64_t milliseconds, std::size_t left) const;

 private:
  struct TSample {
    std::int64_t Milliseconds;
    std::size_t Bytes;
  };
  std::deque<TSample> FSamples;
  std::int64_t FStartedAt = -1;
};

class TReporter : public update::TUpdateObserver {
 public:
  // JSON with --json; else redrawn lines where standard error is a terminal
  // and the run is not quiet; else plain lines.
  static std::unique_ptr<TReporter> For(const TOutputOptions& output);

  // A result: `text` (one or more lines) for people, `json` for scripts.
  virtual void Result(std::string_view text, const TJson& json) = 0;
  bool IsJson() const { return FOutput.Json; }
  // A line of progress, unless quiet.
  void Progress(std::string_view line) const { PrintProgress(FOutput, line); }
  // The one line that tells a failure.
  virtual void Failure(std::string_view text);

  // The devices of a flash in the order of their lines.
  void SetDevices(std::vector<const update::TDeviceUpdate*> devices);
  void StepChanged(const update::TDeviceUpdate& device) override;
  void BytesWritten(const update::TDeviceUpdate& device) override;
  void OtherScoreboardRestarting(const TEndpoint& scoreboard) override;
  // The image's file as given, for the next steps to name.
  void SetImagePath(std::string path) { FCommandWords.ImagePath = std::move(path); }
  // Where the device is left, and the command that helps next.
  std::optional<std::string> NextStep(const update::TDeviceUpdate& device) const {
    return update::NextStep(device, FCommandWords);
  }
  // A device outside the targets: `event` names it in JSON.
  virtual void Note(const std::string& device, const std::string& event,
                    const std::string& text) = 0;
  // Redraws what changed, on a terminal.
  virtual void Refresh() {}
  // The last drawing; what follows goes below it.
  virtual void Finish() {}
  virtual void Summary(const std::vector<TSummaryRow>& rows, int exitStatus) = 0;

 protected:
  explicit TReporter(const TOutputOptions& output) : FOutput(output) {}
  virtual void DeviceStep(const update::TDeviceUpdate& device) = 0;
  virtual void DeviceProgress(const update::TDeviceUpdate& device) = 0;
  // The device's next tenth of the image, or its end, once each.
  bool NextTenth(const update::TDeviceUpdate& device);
  std::optional<double> BytesPerSecond(const update::TDeviceUpdate& device) const;
  std::optional<std::int64_t> SecondsLeft(const update::TDeviceUpdate& device) const;
  const std::vector<const update::TDeviceUpdate*>& Devices() const { return FDevices; }
  const TOutputOptions& Output() const { return FOutput; }

 private:
  struct TDeviceView {
    TTransferRate Rate;
    int LastTenth = -1;
  };
  TOutputOptions FOutput;
  update::TCommandWords FCommandWords;
  std::vector<const update::TDeviceUpdate*> FDevices;
  // Looked up on every block.
  std::unordered_map<const update::TDeviceUpdate*, TDeviceView> FViews;
};

int Percent(const update::TDeviceUpdate& device);

}  // namespace zarvik::cli
