// monitor: what the link hears, streamed until Ctrl+C.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include <string>

#include "commands.h"
#include "device_state.h"
#include "exit_codes.h"
#include "interfaces.h"
#include "open_tool_host.h"
#include "reporter.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/windows1251.h"

namespace zarvik::cli {
namespace {

// When a line's datagram was handled: local time for the eye, UTC for scripts.
struct TStamp {
  std::string Shown;  // 14:03:27.481
  std::string Json;   // 2027-01-03T12:03:27.481Z
};

TStamp Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {fmt::format("{:%H:%M:%S}.{:03}", fmt::localtime(seconds), milliseconds),
          fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", fmt::gmtime(seconds), milliseconds)};
}

// Columns wide enough for any address and kind, so that a stream lines up.
std::string Line(const TStamp& stamp, const std::string& address, std::string_view kind,
                 const std::string& what) {
  return fmt::format("{}  {:<15}  {:<10}  {}", stamp.Shown, address, kind, what);
}

int RunMonitor(const TOutputOptions& output, const std::vector<std::string>& interfaces) {
  const std::optional<std::vector<std::uint32_t>> chosen = ChosenInterfaces(interfaces);
  if (!chosen) {
    return kExitBadArguments;
  }
  const std::unique_ptr<service::TToolHost> link = OpenToolHost(output, *chosen);
  if (!link) {
    return kExitPortInUse;
  }
  TLinkHost& host = link->Host();
  const std::unique_ptr<TReporter> reporter = TReporter::For(output);
  host.OnState = [&](std::uint32_t address, std::uint16_t stateWord) {
    const std::string dotted = FormatInetAddr(address);
    const TDeviceKind heardAs = host.KindOf(address, stateWord);
    const std::string_view kind = DeviceKindName(heardAs);
    const TStamp stamp = Now();
    // A console's report is its request for the time, which the link answers.
    if (heardAs == TDeviceKind::Console) {
      reporter->Result(
          Line(stamp, dotted, kind, "time request"),
          {{"event", "time_request"}, {"address", dotted}, {"kind", kind}, {"time", stamp.Json}});
      return;
    }
    reporter->Result(Line(stamp, dotted, kind,
                          fmt::format("{}  (0x{:04X})", DescribeState(stateWord), stateWord)),
                     {{"event", "state"},
                      {"address", dotted},
                      {"kind", kind},
                      {"state", DeviceState(stateWord)},
                      {"state_word", stateWord},
                      {"update_mode", UpdateModeJson(stateWord)},
                      {"time", stamp.Json}});
  };
  host.OnGpsCalib = [&](std::int32_t first, std::int32_t second, std::uint32_t sender) {
    const TStamp stamp = Now();
    reporter->Result(
        Line(stamp, FormatInetAddr(sender), "",
             fmt::format("GPS calibration: {} {}", first, second)),
        {{"event", "gps"}, {"first", first}, {"second", second}, {"time", stamp.Json}});
  };
  host.OnScoreboardText = [&](std::uint32_t address, std::string_view text) {
    const std::string dotted = FormatInetAddr(address);
    const TStamp stamp = Now();
    reporter->Result(Line(stamp, dotted, "scoreboard", EscapeForTerminal(text)),
                     {{"event", "scoreboard_text"},
                      {"address", dotted},
                      {"text", DecodeWindows1251(text)},
                      {"time", stamp.Json}});
  };
  // Ctrl+C is the way to end it.
  host.RunToEnd([] { return false; });
  return kExitSuccess;
}

}  // namespace

void AddMonitorCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* monitor =
      AddSubcommand(tool, line, "monitor",
                    "print state reports, GPS numbers and console time requests until Ctrl+C",
                    "--interface defaults to ZARVIK_FW_INTERFACE (a comma list).",
                    {"zarvik-fw monitor", "zarvik-fw monitor --json > track.log"},
                    {kExitSuccess, kExitBadArguments, kExitPortInUse});
  AddInterfaceOption(*monitor, line.Interfaces);
  monitor->callback([&line] {
    InterfacesFromVariable(line.Interfaces);
    line.Run = [](const TCommandLine& chosen) {
      return RunMonitor(chosen.Output, chosen.Interfaces);
    };
  });
}

}  // namespace zarvik::cli
