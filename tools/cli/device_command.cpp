#include "device_command.h"

#include "console.h"
#include "exit_codes.h"
#include "zarvik/protocol/target.h"
#include "zarvik/update/flash_targets.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {

int SendFailed(const TTarget& target, const std::string& what) {
  ReportError(target.Text + ": the " + what + " could not be sent: " + LastSocketError() +
              "; nothing was sent: " + update::CheckTheAddress(update::TCommandWords()));
  return kExitSendFailed;
}

int Interruption() {
  ReportError("interrupted");
  return kExitInterrupted;
}

int WrongKind(const service::TKindSeen& seen, const TTarget& target, std::string_view command) {
  if (seen.Fit == update::TKindFit::ScoreboardOffItsPort) {
    ReportError(target.Text + ": answers as a " + std::string(DeviceKindName(*seen.Kind)) +
                ", which listens on port " + std::to_string(DevicePort(*seen.Kind)) +
                "; use --target " +
                update::TargetAtOwnPort(target.Destination.Address, *seen.Kind));
  } else {
    ReportError(target.Text + ": answers as a " + std::string(DeviceKindName(*seen.Kind)) + "; " +
                std::string(command));
  }
  return kExitNoAnswer;
}

int RunOnTarget(const TServiceRequest& request, TServiceCommand command) {
  const std::optional<TTarget> target = ParseTargetText(request.Target, false);
  if (!target) {
    return kExitBadArguments;
  }
  const std::unique_ptr<service::TToolHost> link = OpenToolHost(request.Output);
  if (!link) {
    return kExitPortInUse;
  }
  link->AimAt(target->Text);
  return command(request, *target, link->Host());
}

}  // namespace zarvik::cli
