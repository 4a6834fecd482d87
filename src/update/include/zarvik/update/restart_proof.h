// What proves that a device restarted after CMD_RESET. Reports carry no
// sequence number, so a report that came after the reset may have been on
// its way before it; only the device's own answers to probes sent after the
// reset count. A device that came from update mode is proven back once it
// answers in working mode twice, a probe interval apart, with a probe sent
// after the first and no update-mode answer between. A device that was working is
// proven restarted by a pause in its answers that a restart explains, and
// answers again. docs/evidence.md says what each rule assumes.
#pragma once

#include <cstdint>
#include <optional>

namespace zarvik::update {

// A device that answers as before after this many restarts will not restart.
inline constexpr int kMaxResetSends = 5;
// The device is asked for its state this often while a step waits for a
// change of its state: a device may report it only when asked.
inline constexpr std::int64_t kStateProbeMicroseconds = 250'000;
// A restart keeps a device deaf at least this long, and longer than the
// widest gap between its answers while it was asked.
inline constexpr std::int64_t kLeastRestartPauseMicroseconds = 750'000;

enum class TRestartVerdict {
  Waiting,
  Restarted,
  // It answered throughout, long past the reset, as it did before: the reset
  // did not take.
  NotRestarted,
};

class TRestartProof {
 public:
  // `fromUpdateMode`: the device answered in update mode before the reset.
  // `widestGap`: the widest gap between its answers while it was asked before.
  // `lostAfter`: no answer comes later than this after its cause.
  TRestartProof(bool fromUpdateMode, std::int64_t resetAt, std::int64_t widestGap,
                std::int64_t lostAfter);

  void ProbeSent(std::int64_t at);
  void Report(bool updateMode, std::int64_t arrival);
  TRestartVerdict Verdict() const { return FVerdict; }
  // A working-mode answer waits for a probe sent after it: send one now.
  bool WantsProbe() const { return FWorkingAt && !FProbeAfterWorking; }
  // It was heard after the reset.
  bool Heard() const { return FLastAnswerAt > FResetAt; }

 private:
  std::int64_t Pause() const;

  bool FFromUpdateMode;
  std::int64_t FResetAt;
  std::int64_t FWidestGap;
  std::int64_t FLostAfter;
  std::int64_t FLastAnswerAt;
  // A working-mode answer after the reset, and the first probe sent after it.
  std::optional<std::int64_t> FWorkingAt;
  std::optional<std::int64_t> FProbeAfterWorking;
  TRestartVerdict FVerdict = TRestartVerdict::Waiting;
};

}  // namespace zarvik::update
