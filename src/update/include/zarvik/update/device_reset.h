// A device's restart on CMD_RESET, from the window's service button or the
// tool's reset: the device is asked for its state before and after, and only
// its answers to probes sent after the reset prove the restart
// (restart_proof.h). It never waits: its owner hands it the device's reports
// and the ticks it asked for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "zarvik/protocol/endpoint.h"
#include "zarvik/update/kind_watch.h"
#include "zarvik/update/link_evidence.h"
#include "zarvik/update/restart_proof.h"
#include "zarvik/update/service_target.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

enum class TResetOutcome {
  Waiting,
  Restarted,     // proven by its answers
  NotRestarted,  // it answered throughout, after every reset sent
  Unproven,      // the time ran out: no answer, or none that proves it
  SendFailed,    // the platform refused CMD_RESET
};

class TDeviceReset {
 public:
  // `scoreboard`: the device is asked with the scoreboards' check, else with
  // the link's probe. `timeout`: how long the restart may take to show,
  // from the first reset on.
  TDeviceReset(const TEndpoint& device, bool scoreboard, TUpdatePort& port, std::int64_t timeout);

  // Asks for the device's state until Listened (as service_target.h says how long).
  void Listen();
  bool Listened() const;
  // The kind it answered as before the reset, once it answered.
  std::optional<TDeviceKind> Kind() const { return FAnswers.Kind(); }
  // Anything came from it before the reset.
  bool HeardBeforeReset() const { return FAnswers.Reports() > 0; }
  // Whether a reset may go to the device as its answers before it show it.
  TKindFit Fit(std::initializer_list<TDeviceKind> wanted) const {
    return FitOf(FAnswers, FDevice.Port, wanted);
  }

  // Sends CMD_RESET and asks for the proof.
  void Reset();
  // Any report: only those of the device's address count.
  void Report(const TDeviceReport& report);
  void Tick(std::int64_t now);
  std::optional<std::int64_t> Deadline() const;

  TResetOutcome Outcome() const { return FOutcome; }
  int ResetsSent() const { return FResetsSent; }
  // It answered after the last reset.
  bool HeardAfterReset() const { return FProof && FProof->Heard(); }
  // It was in update mode when the reset went out.
  bool FromUpdateMode() const { return FFromUpdateMode; }

 private:
  void Probe();
  void SendReset();

  TEndpoint FDevice;
  bool FScoreboard;
  TUpdatePort& FPort;
  std::int64_t FTimeout;
  TLinkEvidence FEvidence;
  std::optional<std::int64_t> FListenStart;
  TKindWatch FAnswers;
  std::optional<std::int64_t> FLastAnswerAt;
  std::int64_t FWidestGap = 0;
  std::int64_t FLastProbeAt = 0;
  std::int64_t FNextProbe = 0;
  bool FFromUpdateMode = false;
  std::optional<TRestartProof> FProof;
  std::int64_t FFirstResetAt = 0;
  std::int64_t FResetAt = 0;
  int FResetsSent = 0;
  TResetOutcome FOutcome = TResetOutcome::Waiting;
};

}  // namespace zarvik::update
