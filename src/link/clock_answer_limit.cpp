/*
 * Limits answers per sender address by counting them in a window that starts with the sender's
 * first request and is restarted by the first request after it ends.
 */
#include "zarvik/link/clock_answer_limit.h"

namespace zarvik {
namespace {

constexpr std::int64_t kWindowMilliseconds = 1000;

}  // namespace

bool TClockAnswerLimit::Allow(std::uint32_t address, std::int64_t nowMilliseconds) {
  auto found = FSenders.find(address);
  if (found == FSenders.end()) {
    if (FSenders.size() >= kMaxSenders) {
      ForgetIdle(nowMilliseconds);
    }
    // Still full: so many senders at once are a flood, not consoles.
    if (FSenders.size() >= kMaxSenders) {
      return false;
    }
    found = FSenders.emplace(address, TWindow{nowMilliseconds, 0}).first;
  }
  TWindow& window = found->second;
  if (nowMilliseconds - window.Start >= kWindowMilliseconds || nowMilliseconds < window.Start) {
    window = TWindow{nowMilliseconds, 0};
  }
  // A refusal leaves Start alone, so steady asking does not prolong the wait: a window begun at
  // 5000 ms reopens at 6000.
  if (window.Answers >= kAnswersPerSecond) {
    return false;
  }
  ++window.Answers;
  return true;
}

// Ended windows would restart anyway, so dropping them loses no count.
void TClockAnswerLimit::ForgetIdle(std::int64_t nowMilliseconds) {
  std::erase_if(FSenders, [nowMilliseconds](const auto& entry) {
    return nowMilliseconds - entry.second.Start >= kWindowMilliseconds;
  });
}

}  // namespace zarvik
