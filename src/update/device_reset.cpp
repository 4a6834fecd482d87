#include "zarvik/update/device_reset.h"

#include <algorithm>
#include <string_view>

#include "zarvik/protocol/state.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::update {

TDeviceReset::TDeviceReset(const TEndpoint& device, bool scoreboard, TUpdatePort& port,
                           std::int64_t timeout)
    : FDevice(device), FScoreboard(scoreboard), FPort(port), FTimeout(timeout) {}

void TDeviceReset::Listen() {
  FListenStart = FPort.Now();
  Probe();
  FPort.WakeAt(Deadline());
}

bool TDeviceReset::Listened() const {
  return FListenStart && (FAnswers.Reports() >= kReportsBeforeCommand ||
                          FPort.Now() - *FListenStart >= kListenBeforeMicroseconds);
}

void TDeviceReset::Reset() {
  const std::optional<std::uint16_t> state = FAnswers.LastState();
  FFromUpdateMode = state && IsUpdateMode(*state);
  FFirstResetAt = FPort.Now();
  SendReset();
  FPort.WakeAt(Deadline());
}

void TDeviceReset::SendReset() {
  FResetAt = FPort.Now();
  ++FResetsSent;
  FProof.emplace(FFromUpdateMode, FResetAt, FWidestGap, FEvidence.LostAfter());
  if (!FPort.Send(FDevice, MakeCommandFrame(CMD_RESET))) {
    FOutcome = TResetOutcome::SendFailed;
    return;
  }
  Probe();
}

// A scoreboard answers its check in any mode, a decoder the link's probe.
void TDeviceReset::Probe() {
  FLastProbeAt = FPort.Now();
  FNextProbe = FLastProbeAt + kStateProbeMicroseconds;
  if (FProof) {
    FProof->ProbeSent(FLastProbeAt);
  }
  const std::string_view probe = FScoreboard ? kScoreboardCheckText : kProbeText;
  FPort.Send(FDevice, {reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()});
}

// Before the reset the answers show the device's state, how late they come
// and how far apart while it is asked, which is what a restart's pause must
// exceed.
void TDeviceReset::Report(const TDeviceReport& report) {
  if (report.Kind != REPORT_STATE || report.Sender.Address != FDevice.Address ||
      FOutcome != TResetOutcome::Waiting || !FListenStart) {
    return;
  }
  if (!FProof) {
    FEvidence.ExactAnswer(report.Arrival - std::min(report.Arrival, FLastProbeAt));
    if (FLastAnswerAt) {
      FWidestGap = std::max(FWidestGap, report.Arrival - *FLastAnswerAt);
    }
    FLastAnswerAt = report.Arrival;
    FAnswers.Heard(report);
    return;
  }
  FProof->Report(IsUpdateMode(report.Value), report.Arrival);
  if (FProof->WantsProbe()) {
    Probe();
  }
  switch (FProof->Verdict()) {
    case TRestartVerdict::Waiting:
      break;
    case TRestartVerdict::Restarted:
      FOutcome = TResetOutcome::Restarted;
      break;
    case TRestartVerdict::NotRestarted:
      if (FResetsSent >= kMaxResetSends) {
        FOutcome = TResetOutcome::NotRestarted;
      } else {
        SendReset();
      }
      break;
  }
  FPort.WakeAt(Deadline());
}

void TDeviceReset::Tick(std::int64_t now) {
  if (FOutcome != TResetOutcome::Waiting || !FListenStart) {
    return;
  }
  if (FProof && now - FFirstResetAt >= FTimeout) {
    FOutcome = TResetOutcome::Unproven;
  } else if (now >= FNextProbe && (FProof || !Listened())) {
    Probe();
  }
  FPort.WakeAt(Deadline());
}

std::optional<std::int64_t> TDeviceReset::Deadline() const {
  if (FOutcome != TResetOutcome::Waiting || !FListenStart) {
    return std::nullopt;
  }
  if (!FProof) {
    return Listened()
               ? std::nullopt
               : std::optional(std::min(FNextProbe, *FListenStart + kListenBeforeMicroseconds));
  }
  return std::min(FNextProbe, FFirstResetAt + FTimeout);
}

}  // namespace zarvik::update
