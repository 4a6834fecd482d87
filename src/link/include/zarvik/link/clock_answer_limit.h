// How many consoles' time requests the worker answers. A request costs its
// sender nothing and its source address can be forged, so only a few a second
// are answered to any one sender (and none to an address that reaches many
// hosts: IsUnicastDestination).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace zarvik {

class TClockAnswerLimit {
 public:
  // A console asks once a second; a few more leave room for a restart.
  static constexpr int kAnswersPerSecond = 4;
  // Senders tracked at once; far more consoles than any track has.
  static constexpr std::size_t kMaxSenders = 1024;

  // Whether a request from `address` may be answered at `nowMilliseconds` of a
  // monotonic clock; counts the answer when it may.
  bool Allow(std::uint32_t address, std::int64_t nowMilliseconds);

 private:
  struct TWindow {
    std::int64_t Start = 0;
    int Answers = 0;
  };
  void ForgetIdle(std::int64_t nowMilliseconds);

  std::map<std::uint32_t, TWindow> FSenders;
};

}  // namespace zarvik
