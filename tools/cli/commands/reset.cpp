// reset: restarts a device and waits for the proof that it works again.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "console.h"
#include "device_command.h"
#include "exit_codes.h"
#include "reporter.h"
#include "zarvik/service/device_restart.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {
namespace {

void PrintResetResult(const TServiceRequest& request, const TTarget& target) {
  TReporter::For(request.Output)
      ->Result(target.Text + (request.Wait ? ": restarted, working mode again" : ": restart sent"),
               {{"target", target.Text},
                {"restart_sent", true},
                {"working_mode", request.Wait ? TJson(true) : TJson()}});
}

// Why a restart was not proven, in the technician's words.
std::string WhatWasSeen(const service::TRestartResult& reset, const TTarget& target,
                        int timeoutSeconds) {
  const update::TCommandWords words;
  if (!reset.HeardAfterReset) {
    return "restart sent, but the device was not heard in working mode within " +
           std::to_string(timeoutSeconds) + " s" +
           (!reset.HeardBeforeReset
                ? "; nothing was heard from this address at all: " + update::CheckTheAddress(words)
                : "");
  }
  if (reset.FromUpdateMode) {
    // Only the file's name is kept in the history, not its folder.
    return "restart sent " + std::to_string(reset.ResetsSent) +
           (reset.ResetsSent == 1 ? " time" : " times") +
           ", but the device still reports update mode; an image that does not check keeps it "
           "there: flash it again with: " +
           update::FlashCommand(words) + " --target " + target.Text + " (" +
           update::ProgramWord(words.Shell) + " history --target " + target.Text +
           " names the image it was last given)";
  }
  return "restart sent, but the device went on reporting without the pause of a restart: it "
         "did not restart (is the address or port right?)";
}

int Reset(const TServiceRequest& request, const TTarget& target, TLinkHost& host) {
  const service::TRestartResult result = service::RestartDevice(
      host, target.Destination, request.Wait, request.TimeoutSeconds, LastSocketError, [&] {
        PrintProgress(request.Output,
                      target.Text + ": restart sent, waiting for the device in working mode");
      });
  switch (result.End) {
    case service::TRestartEnd::Interrupted:
      return Interruption();
    case service::TRestartEnd::WrongKind:
      return WrongKind(result.Seen, target,
                       "reset restarts decoders and scoreboards; nothing was sent");
    case service::TRestartEnd::SendFailed:
      return SendFailed(target, "restart");
    case service::TRestartEnd::Unproven:
      ReportError(target.Text + ": " + WhatWasSeen(result, target, request.TimeoutSeconds));
      return kExitNoAnswer;
    case service::TRestartEnd::Sent:
    case service::TRestartEnd::Restarted:
      break;
  }
  PrintResetResult(request, target);
  return kExitSuccess;
}

}  // namespace

void AddResetCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* reset = AddSubcommand(
      tool, line, "reset", "restart a device and wait until it works again",
      "--target defaults to ZARVIK_FW_TARGET, --timeout to ZARVIK_FW_TIMEOUT.",
      {"zarvik-fw reset --target 192.168.66.1", "zarvik-fw reset -t 192.168.66.40:2309 --no-wait"},
      {kExitSuccess, kExitBadArguments, kExitNoAnswer, kExitPortInUse, kExitSendFailed,
       kExitInterrupted});
  reset->add_option("-t,--target", line.Reset.Target, "device address a.b.c.d[:port]")
      ->envname(kTargetVariable)
      ->required();
  AddTimeout(*reset, line.Reset.TimeoutSeconds, "seconds to wait for the device in working mode");
  CLI::Option* noWait =
      reset->add_flag("--no-wait")->description("send the restart and return at once");
  noWait->disable_flag_override();
  reset->callback([&line, noWait] {
    line.Reset.Wait = noWait->count() == 0;
    line.Reset.Output = line.Output;
    line.Run = [](const TCommandLine& chosen) { return RunOnTarget(chosen.Reset, Reset); };
  });
}

}  // namespace zarvik::cli
