// What a flash run tells the technician: each device's step and progress as
// it goes (standard error: lines redrawn in place on a terminal, plain lines
// otherwise, none with -q; JSON lines on standard output with --json), each
// failure once on standard error as it happens, and the summary table at the
// end (standard output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "device_flash.h"
#include "output.h"

namespace zarvik::cli {

enum class TOutputMode { Terminal, Plain, Json };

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

class TFlashReporter : public TFlashObserver {
 public:
  // Quiet: no progress lines, only the failures and the summary.
  TFlashReporter(TOutputMode mode, const TOutputOptions& output);

  // The devices in the order of their lines.
  void SetDevices(std::vector<const TDeviceFlash*> devices);
  void StepChanged(const TDeviceFlash& device) override;
  void BytesWritten(const TDeviceFlash& device) override;
  // A device outside the targets: `event` names it in JSON.
  void Note(const std::string& device, const std::string& event, const std::string& text);
  // Redraws the terminal lines when they changed, at most a few times a second.
  void Refresh();
  // The last drawing of the lines; what follows goes below them.
  void Finish();
  void Summary(const std::vector<TSummaryRow>& rows, int exitStatus);

 private:
  void Draw();
  std::string Line(const TDeviceFlash& device) const;
  void PlainProgress(const TDeviceFlash& device);
  void Failed(const TDeviceFlash& device);
  // A line for the next drawing to put above the redrawn ones.
  void DrawAbove(const std::string& line);

  TOutputMode FMode;
  TOutputOptions FOutput;
  std::vector<const TDeviceFlash*> FDevices;
  // Per device: the last tenth reported; looked up on every block.
  std::unordered_map<const TDeviceFlash*, int> FLastTenth;
  std::vector<std::string> FAbove;  // lines to print above the redrawn ones
  std::size_t FLinesDrawn = 0;
  bool FDirty = false;
  std::int64_t FDrawnAt = 0;
};

}  // namespace zarvik::cli
