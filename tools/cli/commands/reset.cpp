// reset: restarts a device and waits for the proof that it works again.
#include <fmt/format.h>

#include <string>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "reporter.h"
#include "service.h"
#include "zarvik/update/device_reset.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/next_step.h"
#include "zarvik/update/requests.h"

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
std::string WhatWasSeen(const update::TDeviceReset& reset, const TTarget& target,
                        int timeoutSeconds) {
  const update::TCommandWords words;
  if (!reset.HeardAfterReset()) {
    return "restart sent, but the device was not heard in working mode within " +
           std::to_string(timeoutSeconds) + " s" +
           (!reset.HeardBeforeReset()
                ? "; nothing was heard from this address at all: " + update::CheckTheAddress(words)
                : "");
  }
  if (reset.FromUpdateMode()) {
    // Only the file's name is kept in the history, not its folder.
    return "restart sent " + std::to_string(reset.ResetsSent()) +
           (reset.ResetsSent() == 1 ? " time" : " times") +
           ", but the device still reports update mode; an image that does not check keeps it "
           "there: flash it again with: " +
           update::FlashCommand(words) + " --target " + target.Text + " (" +
           update::ProgramWord(words.Shell) + " history --target " + target.Text +
           " names the image it was last given)";
  }
  return "restart sent, but the device went on reporting without the pause of a restart: it "
         "did not restart (is the address or port right?)";
}

// The device is asked for its state before and after the restart; only its
// answers after it count, and only as evidence of it.
int Reset(const TServiceRequest& request, const TTarget& target, TLinkHost& host) {
  if (!request.Wait) {
    if (!update::SendResetRequest(host.Link())) {
      return SendFailed(target, "restart");
    }
    PrintResetResult(request, target);
    return kExitSuccess;
  }
  update::TLoopUpdatePort port([&host] { return &host.Link(); }, LastSocketError);
  update::TDeviceReset reset(target.Destination, target.Destination.Port == kSecondDevicePort, port,
                             std::int64_t{request.TimeoutSeconds} * 1'000'000);
  port.SetWakeHandler([&] {
    if (!Interrupted()) {
      reset.Tick(port.Now());
    }
  });
  host.OnReport = [&](const TDeviceReport& report) {
    if (!Interrupted()) {
      reset.Report(port.Arrived(report));
    }
  };
  reset.Listen();
  host.WaitUntil([&] { return reset.Listened(); }, kListenBeforeMilliseconds * 2);
  if (Interrupted()) {
    return Interruption();
  }
  if (const std::optional<std::string> wrong =
          WrongKind(reset.Fit({TDeviceKind::Decoder, TDeviceKind::Scoreboard}), reset.Kind(),
                    target, "reset restarts decoders and scoreboards; nothing was sent")) {
    ReportError(*wrong);
    return kExitNoAnswer;
  }
  reset.Reset();
  if (reset.Outcome() == update::TResetOutcome::SendFailed) {
    return SendFailed(target, "restart");
  }
  PrintProgress(request.Output,
                target.Text + ": restart sent, waiting for the device in working mode");
  const TWaitResult result =
      host.WaitUntil([&] { return reset.Outcome() != update::TResetOutcome::Waiting; },
                     std::int64_t{request.TimeoutSeconds} * 1000 + kListenBeforeMilliseconds);
  if (result == TWaitResult::Interrupted) {
    return Interruption();
  }
  if (reset.Outcome() != update::TResetOutcome::Restarted) {
    ReportError(target.Text + ": " + WhatWasSeen(reset, target, request.TimeoutSeconds));
    return kExitNoAnswer;
  }
  PrintResetResult(request, target);
  return kExitSuccess;
}

}  // namespace

void AddResetCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* reset =
      AddSubcommand(tool, line, "reset", "restart a device and wait until it works again");
  reset->footer(HelpFooter(
      "--target defaults to ZARVIK_FW_TARGET, --timeout to ZARVIK_FW_TIMEOUT.",
      {"zarvik-fw reset --target 192.168.66.1", "zarvik-fw reset -t 192.168.66.40:2309 --no-wait"},
      {kExitSuccess, kExitBadArguments, kExitNoAnswer, kExitPortInUse, kExitSendFailed,
       kExitInterrupted}));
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
