// scan: every device heard within a few seconds, listed once.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "device_state.h"
#include "exit_codes.h"
#include "interfaces.h"
#include "open_tool_host.h"
#include "reporter.h"
#include "zarvik/host/discovery.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/windows1251.h"

namespace zarvik::cli {
namespace {

std::string SubnetText(const TProbedNetwork& network) {
  return FormatInetAddr(network.Address) + "/" + std::to_string(std::popcount(network.Netmask));
}

void PrintDevices(TReporter& reporter, const std::vector<TSighting>& devices,
                  const std::vector<TProbedNetwork>& networks) {
  std::string table = fmt::format("{:<16} {:<11} {:<15} {}", "ADDRESS", "KIND", "STATE", "NAME");
  TJson list = TJson::array();
  for (const TSighting& device : devices) {
    const std::string_view kind = DeviceKindName(device.Kind);
    const std::string line = fmt::format("{:<16} {:<11} {:<15} {}", device.Address.Text(), kind,
                                         DescribeState(device.StateWord),
                                         device.Name ? EscapeForTerminal(*device.Name) : "");
    table += "\n" + line.substr(0, line.find_last_not_of(' ') + 1);
    list.push_back({{"address", device.Address.Text()},
                    {"kind", kind},
                    {"state", DeviceState(device.StateWord)},
                    {"update_mode", UpdateModeJson(device.StateWord)},
                    {"name", device.Name ? TJson(DecodeWindows1251(*device.Name)) : TJson()}});
  }
  TJson probed = TJson::array();
  for (const TProbedNetwork& network : networks) {
    probed.push_back({{"interface", network.Interface}, {"subnet", SubnetText(network)}});
  }
  // Without devices only JSON has a result to give: the empty list.
  if (!devices.empty() || reporter.IsJson()) {
    reporter.Result(table, {{"devices", std::move(list)}, {"probed", std::move(probed)}});
  }
}

// The factory address is probed unless the adapters chosen leave it out.
bool ProbesDefaultAddress(const std::vector<std::uint32_t>& chosen,
                          const std::vector<TProbedNetwork>& networks) {
  const std::uint32_t device = *ParseInetAddr(kDefaultDeviceAddress);
  return chosen.empty() ||
         std::any_of(networks.begin(), networks.end(), [device](const TProbedNetwork& network) {
           return (network.Address & network.Netmask) == (device & network.Netmask);
         });
}

// Names what was probed, so that a laptop on the wrong network shows at once,
// and the usual causes below it.
std::string NobodyAnswered(int seconds, const std::vector<TProbedNetwork>& networks,
                           bool defaultProbed) {
  std::string text = "no device answered within " + std::to_string(seconds) + " s; probed ";
  std::string probed = defaultProbed ? std::string(kDefaultDeviceAddress) : "";
  for (const TProbedNetwork& network : networks) {
    probed += (probed.empty() ? "" : ", ") +
              (network.Interface.empty() ? "" : network.Interface + " ") + SubnetText(network);
  }
  text += probed + (networks.empty() ? " only: no network interface that can broadcast is up" : "");
  text +=
      "\ncheck:\n  the devices' power, and the cable or radio link to them\n"
      "  that an adapter of this computer is on the devices' subnet (192.168.66.0/24 for "
      "the factory address " +
      std::string(kDefaultDeviceAddress) + "), or name the one to use with --interface";
  if (const std::string_view cause = SilentScanCause(); !cause.empty()) {
    text += "\n" + std::string(cause);
  }
  return text;
}

// On a terminal a scan tells as it goes how many devices it has heard and how
// long it listens still, on one line that the result then replaces.
class TScanProgress {
 public:
  explicit TScanProgress(const TOutputOptions& output)
      : FShown(!output.Quiet && IsTerminal(stderr)) {}
  ~TScanProgress() { Show(""); }
  TScanProgress(const TScanProgress&) = delete;
  TScanProgress& operator=(const TScanProgress&) = delete;

  void Update(std::size_t heard, std::int64_t millisecondsLeft) {
    const std::int64_t secondsLeft = (millisecondsLeft + 999) / 1000;
    Show("scanning: " + std::to_string(heard) + (heard == 1 ? " device" : " devices") + " heard, " +
         std::to_string(secondsLeft) + " s left");
  }

 private:
  void Show(const std::string& line) {
    if (FShown && line != FLine) {
      std::fputs(("\r\x1b[2K" + line).c_str(), stderr);
      std::fflush(stderr);
      FLine = line;
    }
  }

  bool FShown;
  std::string FLine;
};

int RunScan(int seconds, const TOutputOptions& output, const std::vector<std::string>& interfaces) {
  const std::optional<std::vector<std::uint32_t>> chosen = ChosenInterfaces(interfaces);
  if (!chosen) {
    return kExitBadArguments;
  }
  std::optional<std::vector<TSighting>> devices;
  {
    const std::unique_ptr<service::TToolHost> link = OpenToolHost(output, *chosen);
    if (!link) {
      return kExitPortInUse;
    }
    TScanProgress progress(output);
    devices = Discover(link->Host(), std::int64_t{seconds} * 1000, std::nullopt,
                       [&progress](std::size_t heard, std::int64_t millisecondsLeft) {
                         progress.Update(heard, millisecondsLeft);
                       });
  }
  if (!devices) {
    ReportError("interrupted");
    return kExitInterrupted;
  }
  const std::vector<TProbedNetwork> networks = service::ProbedNetworks(*chosen);
  PrintDevices(*TReporter::For(output), *devices, networks);
  if (devices->empty()) {
    ReportError(NobodyAnswered(seconds, networks, ProbesDefaultAddress(*chosen, networks)));
    return kExitNoAnswer;
  }
  return kExitSuccess;
}

}  // namespace

void AddScanCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* scan = AddSubcommand(
      tool, line, "scan", "probe the network and list every device heard",
      "\"update mode 98\": the device is in its firmware update mode, as a flash leaves it "
      "until its restart; 98 is the number it reports with that state (the low byte of its "
      "state word), which the updater window shows in brackets. reset brings it back.\n"
      "--interface defaults to ZARVIK_FW_INTERFACE (a comma list).",
      {"zarvik-fw scan", "zarvik-fw scan --seconds 10 --interface eth0", "zarvik-fw scan --json"},
      {kExitSuccess, kExitBadArguments, kExitNoAnswer, kExitPortInUse, kExitInterrupted});
  scan->add_option("--seconds", line.ScanSeconds, "how long to listen")
      ->capture_default_str()
      ->check(WholeNumber(1, 3600));
  AddInterfaceOption(*scan, line.Interfaces);
  scan->callback([&line] {
    InterfacesFromVariable(line.Interfaces);
    line.Run = [](const TCommandLine& chosen) {
      return RunScan(chosen.ScanSeconds, chosen.Output, chosen.Interfaces);
    };
  });
}

}  // namespace zarvik::cli
