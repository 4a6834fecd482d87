#include "reporter.h"

#include <fmt/format.h>

#include <cstdio>

#include "console.h"
#include "exit_codes.h"
#include "terminal_lines.h"
#include "vcl/clock.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/target.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {
namespace {

constexpr std::int64_t kRedrawMilliseconds = 200;
constexpr int kPlainStep = 10;
// Long enough to smooth a resend, short enough to follow a slower link.
constexpr std::int64_t kRateWindowMilliseconds = 5000;
constexpr std::int64_t kRateShownAfterMilliseconds = 1000;

std::int64_t Now() {
  return vcl::Clock().Milliseconds();
}

std::int64_t ElapsedMilliseconds(const update::TDeviceUpdate& device) {
  return device.ElapsedMicroseconds() / 1000;
}

std::string Kind(const update::TDeviceUpdate& device) {
  return std::string(DeviceKindName(device.Target().Kind));
}

// "12.3 s" on the screen, -: not timed.
std::string ShownSeconds(std::int64_t milliseconds) {
  return milliseconds < 0 ? "-" : fmt::format("{:.1f} s", static_cast<double>(milliseconds) / 1000);
}

TJson JsonSeconds(std::int64_t milliseconds) {
  return milliseconds < 0 ? TJson() : TJson(static_cast<double>(milliseconds) / 1000);
}

std::string MinutesAndSeconds(std::optional<std::int64_t> seconds) {
  return seconds ? fmt::format("{}:{:02}", *seconds / 60, *seconds % 60) : "-:--";
}

std::string KibPerSecond(std::optional<double> rate) {
  return rate ? fmt::format("{:.1f}", *rate / 1024) : "-";
}

TJson JsonRate(std::optional<double> rate) {
  return rate ? TJson(static_cast<std::int64_t>(*rate + 0.5)) : TJson();
}

class TJsonSink : public TReporter {
 public:
  explicit TJsonSink(const TOutputOptions& output) : TReporter(output) {}

  void Result(std::string_view, const TJson& json) override { PrintResult(JsonText(json)); }

  void Note(const std::string& device, const std::string& event, const std::string&) override {
    PrintResult(JsonText({{"event", event}, {"device", device}}));
  }

  void Summary(const std::vector<TSummaryRow>& rows, int exitStatus) override {
    TJson devices = TJson::array();
    for (const TSummaryRow& row : rows) {
      devices.push_back({{"device", row.Device},
                         {"kind", row.Kind},
                         {"outcome", row.Outcome},
                         {"bytes", row.Bytes},
                         {"seconds", JsonSeconds(row.Milliseconds)},
                         {"exit_status", row.ExitCode},
                         {"reason", row.Reason.empty() ? TJson() : TJson(row.Reason)},
                         {"left_in_update_mode", row.LeftInUpdateMode}});
    }
    PrintResult(JsonText(
        {{"event", "summary"}, {"exit_status", exitStatus}, {"devices", std::move(devices)}}));
  }

 private:
  void DeviceStep(const update::TDeviceUpdate& device) override {
    TJson event = {{"event", "step"},
                   {"device", device.Target().Name},
                   {"kind", Kind(device)},
                   {"step", StepName(device.Step())},
                   {"seconds", JsonSeconds(ElapsedMilliseconds(device))}};
    if (device.Step() == update::TUpdateStep::Failed ||
        device.Step() == update::TUpdateStep::Interrupted) {
      event["exit_status"] = ExitCodeOf(device.Failure());
      event["reason"] = update::ReasonWords(device);
    }
    PrintResult(JsonText(event));
  }

  void DeviceProgress(const update::TDeviceUpdate& device) override {
    if (NextTenth(device)) {
      PrintResult(JsonText({{"event", "progress"},
                            {"device", device.Target().Name},
                            {"bytes", device.BytesDone()},
                            {"total", device.BytesTotal()},
                            {"percent", Percent(device)},
                            {"bytes_per_second", JsonRate(BytesPerSecond(device))}}));
    }
  }
};

class TPlainSink : public TReporter {
 public:
  explicit TPlainSink(const TOutputOptions& output) : TReporter(output) {}

  void Result(std::string_view text, const TJson&) override { PrintResult(text); }

  void Note(const std::string& device, const std::string&, const std::string& text) override {
    Progress(device + ": " + text);
  }

  void Summary(const std::vector<TSummaryRow>& rows, int) override {
    PrintResult(fmt::format("{:<21} {:<10} {:<12} {:>8} {:>8}  {}", "DEVICE", "KIND", "OUTCOME",
                            "BYTES", "TIME", "REASON"));
    for (const TSummaryRow& row : rows) {
      const std::string line = fmt::format("{:<21} {:<10} {:<12} {:>8} {:>8}", row.Device, row.Kind,
                                           row.Outcome, row.Bytes, ShownSeconds(row.Milliseconds));
      PrintResult(row.Reason.empty() ? line : line + "  " + row.Reason);
    }
  }

 private:
  void DeviceStep(const update::TDeviceUpdate& device) override {
    const std::string& name = device.Target().Name;
    switch (device.Step()) {
      case update::TUpdateStep::Flashed:
        Progress(
            fmt::format("{}: flashed {} bytes, working mode again", name, device.BytesTotal()));
        break;
      case update::TUpdateStep::Failed:
      case update::TUpdateStep::Interrupted:
        break;
      default:
        Progress(name + ": " + StepName(device.Step()));
        break;
    }
  }

  void DeviceProgress(const update::TDeviceUpdate& device) override {
    if (Output().Quiet || !NextTenth(device)) {
      return;
    }
    std::string pace;
    if (const std::optional<double> rate = BytesPerSecond(device)) {
      pace = fmt::format(", {} KiB/s, {} left", KibPerSecond(rate),
                         MinutesAndSeconds(SecondsLeft(device)));
    }
    Progress(fmt::format("{}: {:>3}% ({} of {} bytes{})", device.Target().Name, Percent(device),
                         device.BytesDone(), device.BytesTotal(), pace));
  }
};

// A line per device, redrawn in place at most a few times a second; what
// happens meanwhile (a failure, a note) is put above the lines.
class TTerminalSink : public TPlainSink {
 public:
  using TPlainSink::TPlainSink;

  void Failure(std::string_view text) override { DrawAbove(FailureLine(text)); }

  void Note(const std::string& device, const std::string&, const std::string& text) override {
    DrawAbove(device + ": " + text);
  }

  void Refresh() override {
    if (FDirty && Now() - FDrawnAt >= kRedrawMilliseconds) {
      Draw();
      FDrawnAt = Now();
    }
  }

  void Finish() override { Draw(); }

 private:
  void DeviceStep(const update::TDeviceUpdate&) override { FDirty = true; }
  void DeviceProgress(const update::TDeviceUpdate&) override { FDirty = true; }

  void DrawAbove(std::string line) {
    FAbove.push_back(std::move(line));
    FDirty = true;
  }

  std::string Line(const update::TDeviceUpdate& device) const {
    const std::string head = fmt::format("{:<21} {:<10} ", device.Target().Name, Kind(device));
    switch (device.Step()) {
      case update::TUpdateStep::Failed:
        // The reason stands once, in the failure line above.
        return head + "failed";
      case update::TUpdateStep::Interrupted:
        return head + update::ReasonWords(device);
      case update::TUpdateStep::Flashed:
        return head + fmt::format("flashed {} bytes in {}", device.BytesTotal(),
                                  ShownSeconds(ElapsedMilliseconds(device)));
      case update::TUpdateStep::Write:
      case update::TUpdateStep::Restart:
        break;
      default:
        return head + StepName(device.Step());
    }
    return head + fmt::format("{:<11} {:>3}%  {:>7} KiB/s  {} left", StepName(device.Step()),
                              Percent(device), KibPerSecond(BytesPerSecond(device)),
                              MinutesAndSeconds(SecondsLeft(device)));
  }

  void Draw() {
    std::string text;
    if (FLinesDrawn > 0) {
      text += fmt::format("\x1b[{}A", FLinesDrawn);
    }
    for (const std::string& line : FAbove) {
      text += "\r\x1b[2K" + line + "\n";
    }
    FAbove.clear();
    std::vector<TStatusLine> status;
    for (const update::TDeviceUpdate* device : Devices()) {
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
    FLinesDrawn = lines.size();
    FDirty = false;
  }

  std::vector<std::string> FAbove;
  std::size_t FLinesDrawn = 0;
  bool FDirty = true;
  std::int64_t FDrawnAt = 0;
};

}  // namespace

int Percent(const update::TDeviceUpdate& device) {
  const std::size_t total = device.BytesTotal();
  return total == 0 ? 100 : static_cast<int>(device.BytesDone() * 100 / total);
}

void TTransferRate::Add(std::int64_t milliseconds, std::size_t bytes) {
  if (FStartedAt < 0) {
    FStartedAt = milliseconds;
  }
  FSamples.push_back({milliseconds, bytes});
  while (FSamples.size() > 2 &&
         FSamples[1].Milliseconds <= milliseconds - kRateWindowMilliseconds) {
    FSamples.pop_front();
  }
}

// Against the oldest sample still in the window, so that a stall shows as a
// falling pace rather than the last one kept.
std::optional<double> TTransferRate::BytesPerSecond(std::int64_t milliseconds) const {
  if (FStartedAt < 0 || milliseconds - FStartedAt < kRateShownAfterMilliseconds) {
    return std::nullopt;
  }
  auto oldest = FSamples.begin();
  while (std::next(oldest) != FSamples.end() &&
         std::next(oldest)->Milliseconds <= milliseconds - kRateWindowMilliseconds) {
    ++oldest;
  }
  const std::int64_t elapsed = milliseconds - oldest->Milliseconds;
  const std::size_t bytes = FSamples.back().Bytes - oldest->Bytes;
  if (elapsed <= 0 || bytes == 0) {
    return std::nullopt;
  }
  return static_cast<double>(bytes) * 1000 / static_cast<double>(elapsed);
}

std::optional<std::int64_t> TTransferRate::SecondsLeft(std::int64_t milliseconds,
                                                       std::size_t left) const {
  const std::optional<double> rate = BytesPerSecond(milliseconds);
  if (!rate) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(static_cast<double>(left) / *rate + 0.5);
}

std::unique_ptr<TReporter> TReporter::For(const TOutputOptions& output) {
  if (output.Json) {
    return std::make_unique<TJsonSink>(output);
  }
  // Quiet on a terminal draws nothing, and so tells its failures as plain lines do.
  if (IsTerminal(stderr) && !output.Quiet) {
    return std::make_unique<TTerminalSink>(output);
  }
  return std::make_unique<TPlainSink>(output);
}

void TReporter::Failure(std::string_view text) {
  ReportError(text);
}

void TReporter::SetDevices(std::vector<const update::TDeviceUpdate*> devices) {
  FDevices = std::move(devices);
  FViews.clear();
  for (const update::TDeviceUpdate* device : FDevices) {
    FViews.emplace(device, TDeviceView());
  }
}

void TReporter::StepChanged(const update::TDeviceUpdate& device) {
  if (device.Step() == update::TUpdateStep::Write) {
    if (const auto view = FViews.find(&device); view != FViews.end()) {
      view->second.Rate.Add(Now(), device.BytesDone());
    }
  }
  if (device.Step() == update::TUpdateStep::Failed) {
    std::string text = device.Target().Name + ": " + update::ReasonWords(device);
    if (const std::optional<std::string> next = NextStep(device)) {
      text += "; " + *next;
    }
    Failure(text);
  }
  DeviceStep(device);
}

void TReporter::BytesWritten(const update::TDeviceUpdate& device) {
  if (const auto view = FViews.find(&device); view != FViews.end()) {
    view->second.Rate.Add(Now(), device.BytesDone());
  }
  DeviceProgress(device);
}

void TReporter::OtherScoreboardRestarting(const TEndpoint& scoreboard) {
  Note(TargetName(scoreboard), "scoreboard_restart",
       "a scoreboard outside the targets entered update mode during the run; restarting it");
}

bool TReporter::NextTenth(const update::TDeviceUpdate& device) {
  const auto view = FViews.find(&device);
  if (view == FViews.end() || Percent(device) / kPlainStep == view->second.LastTenth) {
    return false;
  }
  view->second.LastTenth = Percent(device) / kPlainStep;
  return true;
}

std::optional<double> TReporter::BytesPerSecond(const update::TDeviceUpdate& device) const {
  const auto view = FViews.find(&device);
  return view == FViews.end() ? std::nullopt : view->second.Rate.BytesPerSecond(Now());
}

std::optional<std::int64_t> TReporter::SecondsLeft(const update::TDeviceUpdate& device) const {
  const auto view = FViews.find(&device);
  return view == FViews.end()
             ? std::nullopt
             : view->second.Rate.SecondsLeft(Now(), device.BytesTotal() - device.BytesDone());
}

}  // namespace zarvik::cli
