// Faults a simulated device can be told to show: lost, duplicated, delayed and
// late datagrams, refused, slow and ignored blocks, reboots, ignored resets,
// silence, quiet devices, and answers from a foreign address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zarvik::devsim {

struct TFaults {
  unsigned DropInPercent = 0;   // received datagrams ignored
  unsigned DropOutPercent = 0;  // answers never sent
  unsigned DuplicatePercent = 0;
  unsigned DuplicateMilliseconds = 0;                    // how long after the first its copy leaves
  unsigned DelayMilliseconds = 0;                        // every datagram sent, answers and reports
  unsigned LatePercent = 0;                              // answers held back by lateMilliseconds
  unsigned LateMilliseconds = 4000;                      // beyond the updater's resend interval
  std::set<std::uint32_t> RefusedBlocks;                 // block numbers (offset / 1024)
  std::set<std::uint32_t> IgnoredBlocks;                 // neither written nor answered
  std::optional<std::uint32_t> RestartAtBlock;           // drops out of update mode there
  std::optional<std::uint64_t> SilentAfter;              // received datagrams before silence
  std::optional<std::uint32_t> AnswerFrom;               // network-order address
  std::set<std::uint32_t> LostFirstSends;                // blocks whose first send never arrives
  unsigned HoldWorkingMilliseconds = 0;                  // state reports in working mode held back
  bool LoseFirstReset = false;                           // the first CMD_RESET never arrives
  std::set<std::string, std::less<>> LostFirstArrivals;  // CMD_ENTER_BOOT, CMD_ERASE, boot-text
  std::set<std::string, std::less<>> LostFirstAnswers;   // CMD_ERASE, CMD_BLOCK_RESULT
  bool IgnoreReset = false;                              // every CMD_RESET is heard and ignored
  bool Quiet = false;                              // nothing unprompted: state only when probed
  std::set<std::uint32_t> SlowBlocks;              // blocks whose first write keeps it busy
  bool SlowEveryBlock = false;                     // every block written keeps it busy
  unsigned SlowMilliseconds = 2000;                // how long a slow write keeps it busy
  std::optional<std::uint32_t> RebootAtBlock;      // reboots there, back in update mode
  bool RebootWipes = false;                        // that reboot leaves the flash 0xFF
  std::optional<unsigned> GpsUnaskedMilliseconds;  // after another device is asked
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
