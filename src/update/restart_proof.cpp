#include "zarvik/update/restart_proof.h"

#include <algorithm>

namespace zarvik::update {

TRestartProof::TRestartProof(bool fromUpdateMode, std::int64_t resetAt, std::int64_t widestGap,
                             std::int64_t lostAfter)
    : FFromUpdateMode(fromUpdateMode),
      FResetAt(resetAt),
      FWidestGap(widestGap),
      FLostAfter(lostAfter),
      FLastAnswerAt(resetAt) {}

std::int64_t TRestartProof::Pause() const {
  return std::max(kLeastRestartPauseMicroseconds, 2 * FWidestGap);
}

void TRestartProof::ProbeSent(std::int64_t at) {
  if (WantsProbe() && at >= *FWorkingAt) {
    FProbeAfterWorking = at;
  }
}

// An update-mode answer this long after the reset cannot be older than it; a
// working device that answered all along, this long and a pause after it,
// would have fallen silent had it restarted.
void TRestartProof::Report(bool updateMode, std::int64_t arrival) {
  if (FVerdict != TRestartVerdict::Waiting || arrival <= FResetAt) {
    return;
  }
  const bool afterPause = arrival - FLastAnswerAt >= Pause();
  FLastAnswerAt = arrival;
  if (updateMode) {
    FWorkingAt.reset();
    FProbeAfterWorking.reset();
    if (!FFromUpdateMode && afterPause) {
      FVerdict = TRestartVerdict::Restarted;
    } else if (arrival - FResetAt >= FLostAfter) {
      FVerdict = TRestartVerdict::NotRestarted;
    }
    return;
  }
  if (!FFromUpdateMode) {
    if (afterPause) {
      FVerdict = TRestartVerdict::Restarted;
    } else if (arrival - FResetAt >= FLostAfter + Pause()) {
      FVerdict = TRestartVerdict::NotRestarted;
    }
    return;
  }
  // Old reports may come in a burst, one right after a probe: the proof spans
  // a whole probe interval, within which the device, were it still in update
  // mode, would have answered so.
  if (FProbeAfterWorking && arrival - *FWorkingAt >= kStateProbeMicroseconds) {
    FVerdict = TRestartVerdict::Restarted;
  } else if (!FWorkingAt) {
    FWorkingAt = arrival;
  }
}

}  // namespace zarvik::update
