// monitor: what the link hears, streamed until Ctrl+C.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "devices.h"
#include "exit_codes.h"
#include "reporter.h"
#include "tool_link.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik::cli {
namespace {

int RunMonitor(const TOutputOptions& output) {
  const std::unique_ptr<TToolLink> link = TToolLink::Open(output);
  if (!link) {
    return kExitPortInUse;
  }
  TLinkHost& host = link->Host();
  const std::unique_ptr<TReporter> reporter = TReporter::For(output);
  host.OnState = [&](std::uint32_t address, std::uint16_t stateWord) {
    const std::string dotted = FormatInetAddr(address);
    const std::string_view kind = DeviceKindName(host.KindOf(address, stateWord));
    reporter->Result(kind == "console" ? dotted + "  console  time request"
                                       : fmt::format("{}  {}  {}  (0x{:04X})", dotted, kind,
                                                     DescribeState(stateWord), stateWord),
                     {{"event", "state"},
                      {"address", dotted},
                      {"kind", kind},
                      {"state", DeviceState(stateWord)},
                      {"state_word", stateWord},
                      {"update_mode", UpdateModeJson(stateWord)}});
  };
  host.OnGpsCalib = [&](std::int32_t first, std::int32_t second, std::uint32_t) {
    reporter->Result(fmt::format("GPS calibration: {} {}", first, second),
                     {{"event", "gps"}, {"first", first}, {"second", second}});
  };
  host.OnScoreboardText = [&](std::uint32_t address, std::string_view text) {
    const std::string dotted = FormatInetAddr(address);
    reporter->Result(
        dotted + "  scoreboard  " + EscapeForTerminal(text),
        {{"event", "scoreboard_text"}, {"address", dotted}, {"text", DecodeWindows1251(text)}});
  };
  // Ctrl+C is the way to end it.
  while (host.WaitUntil([] { return false; }, 1000) != TWaitResult::Interrupted) {
  }
  return kExitSuccess;
}

}  // namespace

void AddMonitorCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* monitor =
      AddSubcommand(tool, line, "monitor",
                    "print state reports, GPS numbers and console time requests until Ctrl+C");
  monitor->callback(
      [&line] { line.Run = [](const TCommandLine& chosen) { return RunMonitor(chosen.Output); }; });
}

}  // namespace zarvik::cli
