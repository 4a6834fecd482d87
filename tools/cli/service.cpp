#include "service.h"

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

std::optional<std::string> WrongKind(update::TKindFit fit, std::optional<TDeviceKind> kind,
                                     const TTarget& target, std::string_view command) {
  switch (fit) {
    case update::TKindFit::Fits:
      return std::nullopt;
    case update::TKindFit::ScoreboardOffItsPort:
      return target.Text + ": answers as a " + std::string(DeviceKindName(*kind)) +
             ", which listens on port " + std::to_string(DevicePort(*kind)) + "; use --target " +
             update::TargetAtOwnPort(target.Destination.Address, *kind);
    case update::TKindFit::OtherKind:
      break;
  }
  return target.Text + ": answers as a " + std::string(DeviceKindName(*kind)) + "; " +
         std::string(command);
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
