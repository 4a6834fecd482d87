// gps-calib: starts a GPS calibration and prints the target's two numbers.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "reporter.h"
#include "service.h"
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
  PrintProgress(request.Output, target.Text + ": calibration started, waiting for its numbers");
  const TWaitResult result = host.WaitUntil([&device] { return device.Numbers().has_value(); },
                                            std::int64_t{request.TimeoutSeconds} * 1000);
  if (result == TWaitResult::Interrupted) {
    return Interruption();
  }
  if (result == TWaitResult::TimedOut) {
    ReportError(target.Text + ": no GPS calibration result within " +
                std::to_string(request.TimeoutSeconds) + " s");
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
  line.Gps.TimeoutSeconds = 30;
  gps->add_option("-t,--target", line.Gps.Target, "device address a.b.c.d[:port]")->required();
  AddTimeout(*gps, line.Gps.TimeoutSeconds, "seconds to wait for the numbers");
  gps->callback([&line] {
    line.Gps.Output = line.Output;
    line.Run = [](const TCommandLine& chosen) { return RunOnTarget(chosen.Gps, GpsCalib); };
  });
}

}  // namespace zarvik::cli
