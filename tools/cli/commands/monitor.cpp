// monitor: what the link hears, streamed until Ctrl+C.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "devices.h"
#include "exit_codes.h"
#include "interfaces.h"
#include "reporter.h"
#include "session.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik::cli {
namespace {

int RunMonitor(const TOutputOptions& output, const std::vector<std::string>& interfaces) {
  const std::optional<std::vector<std::uint32_t>> chosen = ChosenInterfaces(interfaces);
  if (!chosen) {
    return kExitBadArguments;
  }
  const std::unique_ptr<TLinkSession> session = TLinkSession::Open(output, *chosen);
  if (!session) {
    return kExitPortInUse;
  }
  const std::unique_ptr<TReporter> reporter = TReporter::For(output);
  session->OnState = [&](std::uint32_t address, std::uint16_t stateWord) {
    const TSighting sighting{TIpv4Address(address), stateWord,
                             session->HeardAsSecondDevice(address)};
    const std::string dotted = FormatInetAddr(address);
    const std::string_view kind = DeviceKind(sighting);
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
  session->OnGpsCalib = [&](std::int32_t first, std::int32_t second, std::uint32_t) {
    reporter->Result(fmt::format("GPS calibration: {} {}", first, second),
                     {{"event", "gps"}, {"first", first}, {"second", second}});
  };
  session->OnScoreboardText = [&](std::uint32_t address, std::string_view text) {
    const std::string dotted = FormatInetAddr(address);
    reporter->Result(
        dotted + "  scoreboard  " + EscapeForTerminal(text),
        {{"event", "scoreboard_text"}, {"address", dotted}, {"text", DecodeWindows1251(text)}});
  };
  // Ctrl+C is the way to end it.
  while (session->WaitUntil([] { return false; }, 1000) != TWaitResult::Interrupted) {
  }
  return kExitSuccess;
}

}  // namespace

void AddMonitorCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* monitor =
      AddSubcommand(tool, line, "monitor",
                    "print state reports, GPS numbers and console time requests until Ctrl+C");
  monitor->footer(HelpFooter("--interface defaults to ZARVIK_FW_INTERFACE (a comma list).",
                             {"zarvik-fw monitor", "zarvik-fw monitor --json > track.log"},
                             {kExitSuccess, kExitBadArguments, kExitPortInUse}));
  AddInterfaceOption(*monitor, line.Interfaces);
  monitor->callback([&line] {
    InterfacesFromVariable(line.Interfaces);
    line.Run = [](const TCommandLine& chosen) {
      return RunMonitor(chosen.Output, chosen.Interfaces);
    };
  });
}

}  // namespace zarvik::cli
