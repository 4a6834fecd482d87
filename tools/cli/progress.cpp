/*
 * Shows the flashing of several devices while it runs, in a form fixed at construction: a status
 * block redrawn in place on standard error, plain lines, or JSON objects, one a line, on standard
 * output. In the terminal form, step and byte calls only queue a line or mark the block dirty, and
 * Refresh, called again and again, does the drawing; the other forms print at once. SetDevices has
 * to come before byte progress can be reported, and Finish before Summary.
 */
#include "progress.h"

#include <cstdio>

#include "console.h"
#include "output.h"
#include "terminal_lines.h"
#include "vcl/clock.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/json.h"

namespace zarvik::cli {
namespace {

// The least time between two drawings by Refresh.
constexpr std::int64_t kRedrawMilliseconds = 200;
// In percent: the step at which PlainProgress speaks again.
constexpr int kPlainStep = 10;

int Percent(const TDeviceFlash& device) {
  const std::size_t total = device.BytesTotal();
  // Rounds down, so 100 is not shown early: 199 of 200 bytes is 99. An empty total counts as done,
  // which also avoids a division by zero.
  return total == 0 ? 100 : static_cast<int>(device.BytesDone() * 100 / total);
}

// Image bytes a second since the first block went out; 0 before.
double BytesPerSecond(const TDeviceFlash& device) {
  if (device.WriteStartedAt() == 0) {
    return 0.0;
  }
  const std::int64_t elapsed = vcl::Clock().Milliseconds() - device.WriteStartedAt();
  // Within the first millisecond the elapsed time is 0, and so is the rate.
  return elapsed > 0
             ? static_cast<double>(device.BytesDone()) * 1000.0 / static_cast<double>(elapsed)
             : 0.0;
}

std::string Kind(const TDeviceFlash& device) {
  return std::string(DeviceKindName(device.Target().Kind()));
}

// A time as the screen shows it ("12.3 s") or as JSON carries it (12.345); a
// negative one is not known.
std::string Seconds(std::int64_t milliseconds, TOutputMode mode) {
  // Any mode but Json gets the screen's form; Summary's table asks with Plain.
  const bool json = mode == TOutputMode::Json;
  if (milliseconds < 0) {
    return json ? "null" : "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, json ? "%.3f" : "%.1f s",
                static_cast<double>(milliseconds) / 1000.0);
  return text;
}

}  // namespace

// Quiet on a terminal draws nothing, and so tells its failures as plain lines do.
TFlashReporter::TFlashReporter(TOutputMode mode, const TOutputOptions& output)
    : FMode(output.Quiet && mode == TOutputMode::Terminal ? TOutputMode::Plain : mode),
      FOutput(output) {}

// Keeps the pointers and uses them as keys, so the devices must outlive the reporter's use of
// them.
void TFlashReporter::SetDevices(std::vector<const TDeviceFlash*> devices) {
  FDevices = std::move(devices);
  FLastTenth.clear();
  for (const TDeviceFlash* device : FDevices) {
    // No real tenth is -1, so the first report counts as new even at 0%.
    FLastTenth.emplace(device, -1);
  }
  FDirty = true;
}

void TFlashReporter::StepChanged(const TDeviceFlash& device) {
  const update::TUpdateTarget& target = device.Target();
  // Comes before the switch so that a failure is told in every mode; in JSON it stands on standard
  // error besides the step event on standard output.
  if (device.Step() == TFlashStep::Failed) {
    Failed(device);
  }
  switch (FMode) {
    case TOutputMode::Terminal:
      FDirty = true;
      return;
    case TOutputMode::Json: {
      TJsonObject event;
      // Seconds is added raw because it is already a JSON number or null; Add would put it in
      // quotes.
      event.Add("event", "step")
          .Add("device", target.Name)
          .Add("kind", Kind(device))
          .Add("step", StepName(device.Step()))
          .AddRaw("seconds", Seconds(ElapsedMilliseconds(device), TOutputMode::Json));
      if (device.Step() == TFlashStep::Failed || device.Step() == TFlashStep::Interrupted) {
        event.Add("exit_status", ExitCodeOf(device)).Add("reason", device.Reason());
      }
      PrintResult(event.Text());
      return;
    }
    case TOutputMode::Plain:
      break;
  }
  switch (device.Step()) {
    case TFlashStep::Flashed:
      PrintProgress(FOutput, target.Name + ": flashed " + std::to_string(device.BytesTotal()) +
                                 " bytes, working mode again");
      break;
    // Nothing more here: Failed has told the failure, and an interruption gets no plain line from
    // this method.
    case TFlashStep::Failed:
    case TFlashStep::Interrupted:
      break;
    default:
      PrintProgress(FOutput, target.Name + ": " + StepName(device.Step()));
      break;
  }
}

// The one line that tells the failure, with the way out of update mode.
void TFlashReporter::Failed(const TDeviceFlash& device) {
  std::string text = device.Target().Name + ": " + device.Reason();
  if (const std::optional<std::string> next = NextStep(device)) {
    text += "; " + *next;
  }
  // Printed directly, the line would land in the status block and upset the row count that Draw
  // moves back by.
  if (FMode == TOutputMode::Terminal) {
    DrawAbove(FailureLine(text));
  } else {
    ReportError(text);
  }
}

// Only queues the line; it appears with the next Draw, above the block.
void TFlashReporter::DrawAbove(const std::string& line) {
  FAbove.push_back(line);
  FDirty = true;
}

void TFlashReporter::BytesWritten(const TDeviceFlash& device) {
  if (FMode == TOutputMode::Terminal) {
    FDirty = true;
  } else if (FMode == TOutputMode::Json || !FOutput.Quiet) {
    PlainProgress(device);
  }
}

// Every tenth of the image, and its end, once each.
void TFlashReporter::PlainProgress(const TDeviceFlash& device) {
  const auto found = FLastTenth.find(&device);
  // A device that was not given to SetDevices is passed over.
  if (found == FLastTenth.end()) {
    return;
  }
  int& lastTenth = found->second;
  const int percent = Percent(device);
  // The first call within a tenth prints and the rest are silent: after 31% (tenth 3), 35% says
  // nothing and 40% speaks. A jump from 19% to 41% prints once, for 41%.
  if (percent / kPlainStep == lastTenth) {
    return;
  }
  lastTenth = percent / kPlainStep;
  if (FMode == TOutputMode::Json) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", BytesPerSecond(device));
    PrintResult("{\"event\":\"progress\",\"device\":" + JsonString(device.Target().Name) +
                ",\"bytes\":" + std::to_string(device.BytesDone()) +
                ",\"total\":" + std::to_string(device.BytesTotal()) +
                ",\"percent\":" + std::to_string(percent) + ",\"bytes_per_second\":" + rate + "}");
    return;
  }
  char text[96];
  // The name is added outside the buffer, so a long one cannot cut the numbers.
  std::snprintf(text, sizeof text, ": %3d%% (%zu of %zu bytes)", percent, device.BytesDone(),
                device.BytesTotal());
  PrintProgress(FOutput, device.Target().Name + text);
}

// JSON carries only `event`, the other forms only `text`.
void TFlashReporter::Note(const std::string& device, const std::string& event,
                          const std::string& text) {
  if (FMode == TOutputMode::Json) {
    PrintResult(TJsonObject().Add("event", event).Add("device", device).Text());
  } else if (FMode == TOutputMode::Terminal) {
    DrawAbove(device + ": " + text);
  } else {
    PrintProgress(FOutput, device + ": " + text);
  }
}

// One device's row in the status block. Only the write and restart steps go on to the percentage,
// rate and time left; the others return from the switch.
std::string TFlashReporter::Line(const TDeviceFlash& device) const {
  char head[64];
  std::snprintf(head, sizeof head, "%-21s %-10s ", device.Target().Name.c_str(),
                Kind(device).c_str());
  std::string line = head;
  switch (device.Step()) {
    case TFlashStep::Failed:
      // The reason stands once, in the failure line above.
      return line + "failed";
    case TFlashStep::Interrupted:
      return line + device.Reason();
    case TFlashStep::Flashed:
      return line + "flashed " + std::to_string(device.BytesTotal()) + " bytes in " +
             Seconds(ElapsedMilliseconds(device), TOutputMode::Terminal);
    case TFlashStep::Write:
    case TFlashStep::Restart:
      break;
    default:
      return line + StepName(device.Step());
  }
  const double rate = BytesPerSecond(device);
  std::string left = "-:--";
  if (rate > 0) {
    // Relies on BytesDone not exceeding BytesTotal, as the subtraction is unsigned. With 300 KiB
    // left at 4 KiB/s this is 75 seconds, shown as 1:15.
    const auto seconds =
        static_cast<long>(static_cast<double>(device.BytesTotal() - device.BytesDone()) / rate);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    left = text;
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, "%-11s %3d%%  %7.1f KiB/s  %s left", StepName(device.Step()),
                Percent(device), rate / 1024.0, left.c_str());
  return line + tail;
}

void TFlashReporter::Refresh() {
  // A change that comes too soon after a drawing stays marked dirty, so a later call draws it:
  // drawn at 1000 ms and changed at 1100, it shows from 1200 on.
  if (FMode != TOutputMode::Terminal || !FDirty) {
    return;
  }
  const std::int64_t now = vcl::Clock().Milliseconds();
  if (now - FDrawnAt >= kRedrawMilliseconds) {
    Draw();
    FDrawnAt = now;
  }
}

// Redraws the block in place. Each row ends in a newline, so the cursor rests just below the
// block, and moving up FLinesDrawn rows reaches its first row.
void TFlashReporter::Draw() {
  std::string text;
  if (FLinesDrawn > 0) {
    text += "\x1b[" + std::to_string(FLinesDrawn) + "A";
  }
  for (const std::string& line : FAbove) {
    // The row is erased first so that no end of a longer old line remains. Queued lines overwrite
    // the top of the old block and push the new one down.
    text += "\r\x1b[2K" + line + "\n";
  }
  FAbove.clear();
  std::vector<TStatusLine> status;
  for (const TDeviceFlash* device : FDevices) {
    status.push_back({Line(*device), IsActive(device->Step()), StepName(device->Step())});
  }
  const std::vector<std::string> lines = FitToTerminal(status, TerminalSize(stderr));
  for (const std::string& line : lines) {
    text += "\r\x1b[2K" + line + "\n";
  }
  // Below: what a larger terminal's drawing left before it was made smaller.
  text += "\x1b[J";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  // Counts status rows only, so the queued lines stay out of reach of the next drawing. A status
  // line that wrapped would make the count too small.
  FLinesDrawn = lines.size();
  FDirty = false;
}

void TFlashReporter::Finish() {
  if (FMode != TOutputMode::Terminal) {
    return;
  }
  // Ignores the redraw interval, so the last state and lines still queued are not lost. After
  // Summary it could move up into the table.
  Draw();
}

// Goes to standard output in every mode, Quiet or not.
void TFlashReporter::Summary(const std::vector<TSummaryRow>& rows, int exitStatus) {
  if (FMode == TOutputMode::Json) {
    std::string line =
        "{\"event\":\"summary\",\"exit_status\":" + std::to_string(exitStatus) + ",\"devices\":[";
    for (std::size_t index = 0; index < rows.size(); ++index) {
      const TSummaryRow& row = rows[index];
      line += index == 0 ? "{" : ",{";
      // Kind and Outcome go in without JsonString, so they must hold nothing that JSON escapes;
      // the device and reason may hold anything.
      line += "\"device\":" + JsonString(row.Device) + ",\"kind\":\"" + row.Kind +
              "\",\"outcome\":\"" + row.Outcome + "\",\"bytes\":" + std::to_string(row.Bytes) +
              ",\"seconds\":" + Seconds(row.Milliseconds, TOutputMode::Json) +
              ",\"exit_status\":" + std::to_string(row.ExitCode) +
              ",\"reason\":" + (row.Reason.empty() ? "null" : JsonString(row.Reason)) +
              ",\"left_in_update_mode\":" + (row.LeftInUpdateMode ? "true" : "false") + "}";
    }
    PrintResult(line + "]}");
    return;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-21s %-10s %-12s %8s %8s  %s", "DEVICE", "KIND", "OUTCOME",
                "BYTES", "TIME", "REASON");
  PrintResult(line);
  for (const TSummaryRow& row : rows) {
    // The widths repeat those of the heading above; change both together.
    std::snprintf(line, sizeof line, "%-21s %-10s %-12s %8zu %8s", row.Device.c_str(),
                  row.Kind.c_str(), row.Outcome.c_str(), row.Bytes,
                  Seconds(row.Milliseconds, TOutputMode::Plain).c_str());
    // The reason is joined after the fixed buffer, so its length is not cut at 160. The brackets
    // make a std::string first, as two character arrays cannot be added.
    PrintResult(row.Reason.empty() ? std::string(line) : line + ("  " + row.Reason));
  }
}

}  // namespace zarvik::cli
