// gps-calib: starts a GPS calibration and prints the target's two numbers.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "console.h"
#include "device_command.h"
#include "exit_codes.h"
#include "reporter.h"
#include "zarvik/service/gps_calibration.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {
namespace {

int GpsCalib(const TServiceRequest& request, const TTarget& target, TLinkHost& host) {
  const service::TCalibrationResult result =
      service::CalibrateGps(host, target.Destination, request.TimeoutSeconds, [&](bool heard) {
        // Only a device heard before may be said to have started.
        PrintProgress(request.Output,
                      target.Text + (!heard ? ": calibration request sent; nothing has been heard "
                                              "from this address yet, waiting for an answer"
                                            : ": calibration started, waiting for its numbers"));
      });
  switch (result.End) {
    case service::TCalibrationEnd::Interrupted:
      return Interruption();
    case service::TCalibrationEnd::WrongKind:
      return WrongKind(result.Seen, target,
                       "only decoders take a GPS calibration; nothing was sent");
    case service::TCalibrationEnd::SendFailed:
      return SendFailed(target, "calibration request");
    case service::TCalibrationEnd::NoNumbers:
      ReportError(target.Text + ": no GPS calibration result within " +
                  std::to_string(request.TimeoutSeconds) + " s" +
                  (!result.Heard ? "; nothing was heard from this address at all: " +
                                       update::CheckTheAddress(update::TCommandWords())
                                 : ""));
      return kExitNoAnswer;
    case service::TCalibrationEnd::Numbers:
      break;
  }
  TReporter::For(request.Output)
      ->Result(fmt::format("{} {}", result.Numbers.First, result.Numbers.Second),
               {{"target", target.Text},
                {"first", result.Numbers.First},
                {"second", result.Numbers.Second}});
  return kExitSuccess;
}

}  // namespace

void AddGpsCalibCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* gps =
      AddSubcommand(tool, line, "gps-calib", "start a GPS calibration and print its numbers",
                    "--target defaults to ZARVIK_FW_TARGET, --timeout to ZARVIK_FW_TIMEOUT.",
                    {"zarvik-fw gps-calib --target 192.168.66.1"},
                    {kExitSuccess, kExitBadArguments, kExitNoAnswer, kExitPortInUse,
                     kExitSendFailed, kExitInterrupted});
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
