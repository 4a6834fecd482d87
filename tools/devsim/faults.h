// Faults a simulated device can be told to show: lost, duplicated, delayed and
// late datagrams, refused blocks, silence, and answers from a foreign address.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zarvik::devsim {

struct TFaults {
  unsigned DropInPercent = 0;   // received datagrams ignored
  unsigned DropOutPercent = 0;  // answers never sent
  unsigned DuplicatePercent = 0;
  unsigned DelayMilliseconds = 0;               // every answer
  unsigned LatePercent = 0;                     // answers held back by lateMilliseconds
  unsigned LateMilliseconds = 4000;             // beyond the updater's resend interval
  std::set<std::uint32_t> RefusedBlocks;        // block numbers (offset / 1024)
  std::set<std::uint32_t> IgnoredBlocks;        // neither written nor answered
  std::optional<std::uint32_t> RestartAtBlock;  // drops out of update mode there
  std::optional<std::uint64_t> SilentAfter;     // received datagrams before silence
  std::optional<std::uint32_t> AnswerFrom;      // network-order address
  std::set<std::uint32_t> LostFirstSends;       // blocks whose first send never arrives
  unsigned HoldWorkingMilliseconds = 0;         // state reports in working mode held back
  bool LoseFirstReset = false;                  // the first CMD_RESET never arrives
};

// Same seed, same faults: a failing run can be repeated.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : FState(seed) {}
  std::uint64_t Next();
  // True with a chance of `percent` in 100.
  bool Chance(unsigned percent);

 private:
  std::uint64_t FState;
};

// When each copy of an answer leaves, in milliseconds after it was made.
using TSendDelays = std::vector<unsigned>;

// Applies a device's faults to what it receives and sends.
class TFaultShaper {
 public:
  TFaultShaper(TFaults faults, std::uint64_t seed) : FFaults(std::move(faults)), FRandom(seed) {}

  // Counts the datagram; false when it is to be ignored.
  bool AcceptIncoming();
  // Empty when the answer is lost (or the device is silent).
  TSendDelays ShapeOutgoing();
  // Past the datagrams it was allowed to answer (at once for zero).
  bool Silent() const;
  const TFaults& Faults() const { return FFaults; }

 private:
  TFaults FFaults;
  TRandom FRandom;
  std::uint64_t FReceived = 0;
};

}  // namespace zarvik::devsim
