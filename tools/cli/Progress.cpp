/*
 * Shows how the flashing of several devices goes on, in one of three modes: lines redrawn in place
 * on a terminal, plain lines on stderr, or JSON events on stdout. SetDevices comes first, since
 * the byte reports look their device up in that list. In terminal mode the reports only mark the
 * picture as stale; Refresh redraws it at a limited rate, and Finish draws the last state and
 * prints the notes held back until then. Summary writes the closing table or JSON object to
 * stdout.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>

#include "Console.h"
#include "vcl/clock.h"

namespace zarvik::cli {
namespace {

constexpr std::int64_t kRedrawMilliseconds = 200;
constexpr int kPlainStep = 10;

// Rounded down, so 100 appears only with the last byte: 999 of 1000 bytes give 99. A total of zero
// counts as complete, which also avoids a division by zero.
int Percent(const TDeviceFlash& device) {
  const std::size_t total = device.BytesTotal();
  return total == 0 ? 100 : static_cast<int>(device.BytesDone() * 100 / total);
}

// Image bytes a second since the first block went out; 0 before.
double BytesPerSecond(const TDeviceFlash& device) {
  if (device.WriteStartedAt() == 0) {
    return 0.0;
  }
  const std::int64_t elapsed = vcl::Clock().Milliseconds() - device.WriteStartedAt();
  // No rate can be formed before the clock has moved. After that, 51200 bytes in 2000 ms give
  // 51200 * 1000 / 2000 = 25600 bytes a second.
  return elapsed > 0
             ? static_cast<double>(device.BytesDone()) * 1000.0 / static_cast<double>(elapsed)
             : 0.0;
}

std::string Kind(const TDeviceFlash& device) {
  return device.Target().Scoreboard ? "scoreboard" : "decoder";
}

// A negative time means there is none to show and becomes a dash; 12345 ms becomes "12.3 s".
std::string Seconds(std::int64_t milliseconds) {
  if (milliseconds < 0) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

// The same rule for JSON, where a missing time has to be null to stay valid; 12345 ms becomes
// 12.345.
std::string JsonSeconds(std::int64_t milliseconds) {
  if (milliseconds < 0) {
    return "null";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

void Out(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output into a pipe is buffered in blocks, so without the flush a reading program would get the
  // events late and in bunches.
  std::fflush(stdout);
}

void Err(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", byte);
      quoted += code;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

TFlashReporter::TFlashReporter(TOutputMode mode) : FMode(mode) {}

// Only pointers are kept, so the devices must outlive their use here, up to the last Draw. The
// tenths run parallel to the devices by index and are reset together with them.
void TFlashReporter::SetDevices(std::vector<const TDeviceFlash*> devices) {
  FDevices = std::move(devices);
  // -1 is no tenth, so the first progress report prints a line even at 0 percent.
  FLastTenth.assign(FDevices.size(), -1);
  FDirty = true;
}

void TFlashReporter::StepChanged(const TDeviceFlash& device) {
  const TDeviceTarget& target = device.Target();
  switch (FMode) {
    case TOutputMode::Terminal:
      FDirty = true;
      return;
    case TOutputMode::Json: {
      std::string line = "{\"event\":\"step\",\"device\":" + JsonText(target.Name) +
                         ",\"kind\":\"" + Kind(device) + "\",\"step\":\"" +
                         StepName(device.Step()) +
                         "\",\"seconds\":" + JsonSeconds(device.ElapsedMilliseconds());
      // Only these two steps carry an exit status and a reason; the other step events leave the
      // keys out.
      if (device.Step() == TFlashStep::Failed || device.Step() == TFlashStep::Interrupted) {
        line += ",\"exit_status\":" + std::to_string(device.ExitCode()) +
                ",\"reason\":" + JsonText(device.Reason());
      }
      Out(line + "}");
      return;
    }
    case TOutputMode::Plain:
      break;
  }
  switch (device.Step()) {
    case TFlashStep::Failed:
      ReportError(target.Name + ": " + device.Reason());
      break;
    case TFlashStep::Flashed:
      Err(target.Name + ": flashed " + std::to_string(device.BytesTotal()) +
          " bytes, working mode again");
      break;
    // Plain output says nothing here for an interrupted device; its reason appears in the terminal
    // line and in the JSON event.
    case TFlashStep::Interrupted:
      break;
    default:
      Err(target.Name + ": " + StepName(device.Step()));
      break;
  }
}

void TFlashReporter::BytesWritten(const TDeviceFlash& device) {
  if (FMode == TOutputMode::Terminal) {
    FDirty = true;
  } else {
    PlainProgress(device);
  }
}

// Every tenth of the image, and its end, once each.
void TFlashReporter::PlainProgress(const TDeviceFlash& device) {
  // Devices are matched by address, not by name; one that was not handed to SetDevices is ignored.
  const auto found = std::find(FDevices.begin(), FDevices.end(), &device);
  if (found == FDevices.end()) {
    return;
  }
  int& lastTenth = FLastTenth[static_cast<std::size_t>(found - FDevices.begin())];
  const int percent = Percent(device);
  // 37 percent is tenth 3, so 38 and 39 print nothing and 40 prints again. A jump from 9 to 25
  // percent gives one line, at 25.
  if (percent / kPlainStep == lastTenth) {
    return;
  }
  lastTenth = percent / kPlainStep;
  if (FMode == TOutputMode::Json) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", BytesPerSecond(device));
    Out("{\"event\":\"progress\",\"device\":" + JsonText(device.Target().Name) + ",\"bytes\":" +
        std::to_string(device.BytesDone()) + ",\"total\":" + std::to_string(device.BytesTotal()) +
        ",\"percent\":" + std::to_string(percent) + ",\"bytes_per_second\":" + rate + "}");
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, ": %3d%% (%zu of %zu bytes)", percent, device.BytesDone(),
                device.BytesTotal());
  Err(device.Target().Name + text);
}

void TFlashReporter::Note(const std::string& device, const std::string& event,
                          const std::string& text) {
  switch (FMode) {
    case TOutputMode::Json:
      Out("{\"event\":\"" + event + "\",\"device\":" + JsonText(device) + "}");
      break;
    case TOutputMode::Terminal:
      // Below the lines once they stand still.
      FNotes.push_back(device + ": " + text);
      break;
    case TOutputMode::Plain:
      Err(device + ": " + text);
      break;
  }
}

std::string TFlashReporter::Line(const TDeviceFlash& device) const {
  char head[64];
  std::snprintf(head, sizeof head, "%-21s %-10s ", device.Target().Name.c_str(),
                Kind(device).c_str());
  std::string line = head;
  switch (device.Step()) {
    case TFlashStep::Failed:
      return line + "failed: " + device.Reason();
    case TFlashStep::Interrupted:
      return line + device.Reason();
    case TFlashStep::Flashed:
      return line + "flashed " + std::to_string(device.BytesTotal()) + " bytes in " +
             Seconds(device.ElapsedMilliseconds());
    // Only these two steps go on to the rate and the remaining time below; the others return a
    // finished line.
    case TFlashStep::Write:
    case TFlashStep::Restart:
      break;
    default:
      return line + StepName(device.Step());
  }
  const double rate = BytesPerSecond(device);
  std::string left = "-:--";
  if (rate > 0) {
    // 150000 bytes left at 2000 bytes a second are 75 seconds, shown as 1:15. Without a rate the
    // text stays "-:--", and nothing is divided by zero.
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
  if (FMode != TOutputMode::Terminal || !FDirty) {
    return;
  }
  const std::int64_t now = vcl::Clock().Milliseconds();
  // A call that comes too early leaves FDirty set, so a later Refresh still draws the change.
  if (now - FDrawnAt >= kRedrawMilliseconds) {
    Draw();
    FDrawnAt = now;
  }
}

void TFlashReporter::Draw() {
  std::string text;
  // Each drawing ends below its last line, so the cursor first goes up by the number of lines
  // drawn last time. The first drawing skips this, as terminals take a count of 0 as 1.
  if (FLinesDrawn > 0) {
    text += "\x1b[" + std::to_string(FLinesDrawn) + "A";
  }
  for (const TDeviceFlash* device : FDevices) {
    // The whole row is erased first, since a shorter new text would leave the end of the old one
    // standing.
    text += "\r\x1b[2K" + Line(*device) + "\n";
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  FLinesDrawn = FDevices.size();
  FDirty = false;
}

void TFlashReporter::Finish() {
  if (FMode != TOutputMode::Terminal) {
    return;
  }
  // Drawn regardless of FDirty and the redraw interval, so the final state is on the screen before
  // the notes go below it.
  Draw();
  for (const std::string& note : FNotes) {
    Err(note);
  }
  FNotes.clear();
}

void TFlashReporter::Summary(const std::vector<TSummaryRow>& rows, int exitStatus) {
  if (FMode == TOutputMode::Json) {
    std::string line =
        "{\"event\":\"summary\",\"exit_status\":" + std::to_string(exitStatus) + ",\"devices\":[";
    for (std::size_t index = 0; index < rows.size(); ++index) {
      const TSummaryRow& row = rows[index];
      line += index == 0 ? "{" : ",{";
      line += "\"device\":" + JsonText(row.Device) + ",\"kind\":\"" + row.Kind +
              "\",\"outcome\":\"" + row.Outcome + "\",\"bytes\":" + std::to_string(row.Bytes) +
              ",\"seconds\":" + JsonSeconds(row.Milliseconds) +
              ",\"exit_status\":" + std::to_string(row.ExitCode) +
              ",\"reason\":" + (row.Reason.empty() ? "null" : JsonText(row.Reason)) +
              ",\"left_in_update_mode\":" + (row.LeftInUpdateMode ? "true" : "false") + "}";
    }
    Out(line + "]}");
    return;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-21s %-10s %-12s %8s %8s  %s", "DEVICE", "KIND", "OUTCOME",
                "BYTES", "TIME", "REASON");
  Out(line);
  for (const TSummaryRow& row : rows) {
    std::snprintf(line, sizeof line, "%-21s %-10s %-12s %8zu %8s", row.Device.c_str(),
                  row.Kind.c_str(), row.Outcome.c_str(), row.Bytes,
                  Seconds(row.Milliseconds).c_str());
    // The reason is appended outside the fixed buffer, so a long one is not cut off.
    Out(row.Reason.empty() ? std::string(line) : line + ("  " + row.Reason));
  }
}

}  // namespace zarvik::cli
