#include "vcl/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace vcl {
namespace {

class TRealClock : public TClock {
 public:
  std::int64_t Time() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  std::int64_t Microseconds() override {
    using namespace std::chrono;
    // Steady time, so setting the system clock cannot disturb a wait; SleepUntil takes a point on
    // this same scale.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  }

  std::uint64_t UtcMicroseconds() override {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(sinceEpoch.count()) * 1000;
  }

  // The caller counts on the time having come when this returns, but a sleep
  // may end early: mingw-w64's counts whole milliseconds, rounded down, so one
  // of less than a millisecond does not sleep at all.
  void SleepUntil(std::int64_t microseconds) override {
    for (std::int64_t left = microseconds - Microseconds(); left > 0;
         left = microseconds - Microseconds()) {
      std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
  }
};

TRealClock& RealClock() {
  static TRealClock clock;
  return clock;
}

// Atomic because workers that outlive a test may still read the clock.
std::atomic<TClock*> InstalledClock{nullptr};

}  // namespace

TClock& Clock() {
  TClock* clock = InstalledClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : RealClock();
}

// The pointer is not owned: the clock must live as long as it is installed. Null brings back the
// real clock.
void SetClock(TClock* clock) {
  InstalledClock.store(clock, std::memory_order_release);
}

struct TDrivenClock::TState {
  std::int64_t StartSeconds;
  std::atomic<std::int64_t> WallStep{0};  // seconds
  std::atomic<std::int64_t> Elapsed{0};   // milliseconds
  std::atomic<bool> AutoAdvance{false};
};

TDrivenClock::TDrivenClock(std::int64_t startSeconds) : FState(std::make_unique<TState>()) {
  FState->StartSeconds = startSeconds;
}

TDrivenClock::~TDrivenClock() = default;

std::int64_t TDrivenClock::Time() {
  return FState->StartSeconds + FState->WallStep.load() + FState->Elapsed.load() / 1000;
}

std::int64_t TDrivenClock::Microseconds() {
  return FState->Elapsed.load() * 1000;
}

std::uint64_t TDrivenClock::UtcMicroseconds() {
  const std::int64_t seconds = FState->StartSeconds + FState->WallStep.load();
  // Start 10 s with 2500 ms elapsed gives 12500 ms, so the fraction that Time drops is kept here.
  return static_cast<std::uint64_t>(seconds * 1000 + FState->Elapsed.load()) * 1000;
}

void TDrivenClock::SleepUntil(std::int64_t microseconds) {
  const std::int64_t left = microseconds - Microseconds();
  if (left > 0) {
    // Rounds up so the deadline is reached: 1500 left gives 2499 / 1000 = 2 ms, where plain
    // division would stop at 1.
    Advance((left + 999) / 1000);
  }
}

bool TDrivenClock::SkipWait(std::int64_t milliseconds) {
  if (!FState->AutoAdvance.load()) {
    return false;
  }
  Advance(milliseconds);
  return true;
}

void TDrivenClock::Advance(std::int64_t milliseconds) {
  FState->Elapsed.fetch_add(milliseconds);
}

void TDrivenClock::StepWallClock(std::int64_t seconds) {
  FState->WallStep.fetch_add(seconds);
}

void TDrivenClock::SetAutoAdvance(bool on) {
  FState->AutoAdvance.store(on);
}

}  // namespace vcl
