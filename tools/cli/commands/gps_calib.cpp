// gps-calib: starts a GPS calibration and prints the target's two numbers.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "reporter.h"
#include "service.h"
#include "zarvik/update/next_step.h"
#include "zarvik/update/requests.h"

namespace zarvik::cli {
namespace {

// The request is not repeated: a second one would start the calibration anew.
int GpsCalib(const TServiceRequest& request, const TTarget& target, TLinkHost& host) {
  update::TServiceTarget device(target.Destination);
  host.OnReport = [&device](const TDeviceReport& report) { device.Report(report); };
  host.OnGpsCalib = [&device](std::int32_t first, std::int32_t second, std::uint32_t sender) {
    device.GpsNumbersReported(first, second, sender);
  };
  host.WaitUntil([&device] { return device.Listened(); }, kListenBeforeMilliseconds);
  if (Interrupted()) {
    return Interruption();
  }
  if (const std::optional<std::string> wrong =
          WrongKind(device.Fit({TDeviceKind::Decoder}), device.Kind(), target,
                    "only decoders take a GPS calibration; nothing was sent")) {
    ReportError(*wrong);
    return kExitNoAnswer;
  }
  device.CalibrationRequested();
  if (!update::SendGpsCalibRequest(host.Link())) {
    return SendFailed(target, "calibration request");
  }
  // Only a device heard before may be said to have started.
  PrintProgress(
      request.Output,
      target.Text + (!device.Heard() ? ": calibration request sent; nothing has been heard from "
                                       "this address yet, waiting for an answer"
                                     : ": calibration started, waiting for its numbers"));
  const TWaitResult result = host.WaitUntil([&device] { return device.Numbers().has_value(); },
                                            std::int64_t{request.TimeoutSeconds} * 1000);
  if (result == TWaitResult::Interrupted) {
    return Interruption();
  }
  if (result == TWaitResult::TimedOut) {
    ReportError(target.Text + ": no GPS calibration result within " +
                std::to_string(request.TimeoutSeconds) + " s" +
                (!device.Heard() ? "; nothing was heard from this address at all: " +
                                       update::CheckTheAddress(update::TCommandWords())
                                 : ""));
    return kExitNoAnswer;
  }
  const update::TGpsNumbers numbers = *device.Numbers();
  TReporter::For(request.Output)
      ->Result(fmt::format("{} {}", numbers.First, numbers.Second),
               {{"target", target.Text}, {"first", numbers.First}, {"second", numbers.Second}});
  return kExitSuccess;
}

}  // namespace

void AddGpsCalibCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* gps =
      AddSubcommand(tool, line, "gps-calib", "start a GPS calibration and print its numbers");
  gps->footer(HelpFooter("--target defaults to ZARVIK_FW_TARGET, --timeout to ZARVIK_FW_TIMEOUT.",
                         {"zarvik-fw gps-calib --target 192.168.66.1"},
                         {kExitSuccess, kExitBadArguments, kExitNoAnswer, kExitPortInUse,
                          kExitSendFailed, kExitInterrupted}));
  line.Gps.TimeoutSeconds = 30;
  gps->add_option("-t,--target", line.Gps.Target, "device address a.b.c.d[:port]")
      ->envname(kTargetVariable)
      ->required();
  AddTimeout(*gps, line.Gps.TimeoutSeconds, "seconds to wait for the numbers");
  gps->callback([&line] {
    line.Gps.Output = line.Output;
    line.Run = [](const TCommandLine& chosen) { return RunOnTarget(chosen.Gps, GpsCalib); };
  });
}

}  // namespace zarvik::cli
