#include "faults.h"

namespace zarvik::devsim {

std::uint64_t TRandom::Next() {
  // splitmix64: tiny, and the same sequence on every platform.
  std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool TRandom::Chance(unsigned percent) {
  return percent > 0 && Next() % 100 < percent;
}

bool TFaultShaper::Silent() const {
  return FFaults.SilentAfter && (*FFaults.SilentAfter == 0 || FReceived > *FFaults.SilentAfter);
}

bool TFaultShaper::AcceptIncoming() {
  if (Silent()) {
    return false;
  }
  ++FReceived;
  // With SilentAfter at 2, datagrams 1 and 2 pass and can still be answered; the third raises the
  // count to 3 and starts the silence.
  return !Silent() && !FRandom.Chance(FFaults.DropInPercent);
}

TSendDelays TFaultShaper::ShapeOutgoing() {
  if (Silent() || FRandom.Chance(FFaults.DropOutPercent)) {
    return {};
  }
  unsigned delay = FFaults.DelayMilliseconds;
  if (FRandom.Chance(FFaults.LatePercent)) {
    delay += FFaults.LateMilliseconds;
  }
  TSendDelays copies{delay};
  if (FRandom.Chance(FFaults.DuplicatePercent)) {
    copies.push_back(delay + FFaults.DuplicateMilliseconds);
  }
  return copies;
}

}  // namespace zarvik::devsim
