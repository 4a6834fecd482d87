// The clock every part of the program reads: whole seconds as the standard
// `time` gives them, milliseconds for timers, and sleeps. Tests replace it.
#pragma once

#include <cstdint>
#include <memory>

namespace vcl {

class TClock {
 public:
  virtual ~TClock() = default;
  // Seconds since 1970, as time() gives them.
  virtual std::int64_t Time() = 0;
  // Milliseconds of a monotonic count, for timers.
  std::int64_t Milliseconds() { return Microseconds() / 1000; }
  // The same count in microseconds, for pacing finer than the loop's waits.
  virtual std::int64_t Microseconds() = 0;
  // Whole seconds of the same count: intervals that a wall clock set back or
  // forward must neither stall nor cut short.
  std::int64_t MonotonicSeconds() { return Milliseconds() / 1000; }
  // UTC microseconds since 1970 in whole milliseconds (a multiple of 1000).
  virtual std::uint64_t UtcMicroseconds() = 0;
  // Sleeps until the monotonic count reaches `microseconds`.
  virtual void SleepUntil(std::int64_t microseconds) = 0;
  // Lets a wait that would block for `milliseconds` pass instead: a driven
  // clock moves on by that much and answers true; the real clock answers false.
  virtual bool SkipWait(std::int64_t milliseconds) {
    (void)milliseconds;
    return false;
  }
};

TClock& Clock();
// Installs a clock (nullptr: the real one again). Not thread-safe: call it
// before any thread or timer runs.
void SetClock(TClock* clock);

// A clock that moves only when told: tests drive timers, ageing and resends.
class TDrivenClock : public TClock {
 public:
  explicit TDrivenClock(std::int64_t startSeconds = 1'700'000'000);
  ~TDrivenClock() override;
  std::int64_t Time() override;
  std::int64_t Microseconds() override;
  std::uint64_t UtcMicroseconds() override;
  void SleepUntil(std::int64_t microseconds) override;  // moves the clock on
  bool SkipWait(std::int64_t milliseconds) override;
  void Advance(std::int64_t milliseconds);
  // Sets the wall clock (Time, UtcMicroseconds) back or forward, as a time
  // service would; the monotonic count goes on undisturbed.
  void StepWallClock(std::int64_t seconds);
  // When on, waits of the message loop move the clock on instead of blocking.
  void SetAutoAdvance(bool on);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace vcl
