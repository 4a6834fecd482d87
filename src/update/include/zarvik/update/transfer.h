// The block transfer as a state machine: events in, actions out. It never
// sends, sleeps or reads a clock itself, so every rule can be tested without
// sockets; RunTransfer (runner.h) carries its actions out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "zarvik/protocol/wire.h"

namespace zarvik::update {

// Whole seconds of time() without an answer after which a block goes out again.
inline constexpr std::int64_t kResendSeconds = 3;
// Paces the device after each accepted full block.
inline constexpr int kPauseAfterBlockMilliseconds = 50;

enum class TTransferOutcome {
  Written,    // every block accepted, CMD_RESET sent
  Failed,     // a refusal or the link time-out
  NoImage,    // nothing to send
  Abandoned,  // the link went away during a wait; nothing more sent, nothing shown
};

struct TSendBlock {
  BlockFrame Frame;
};
// CMD_RESET to the device that took the image.
struct TSendReset {};
struct TSetProgress {
  int Position;
};
// A block has gone out: restart the link time-out and clear its flag.
struct TStartWait {};
// Sleep this long, then hand the messages that are waiting (answers among them
// are discarded), then report PauseEnded.
struct TPause {
  int Milliseconds;
};
struct TShowMessage {
  std::u16string_view Text;
  std::u16string_view Caption;
  unsigned Flags;
};
struct TFinished {
  TTransferOutcome Outcome;
};
using TTransferAction =
    std::variant<TSendBlock, TSendReset, TSetProgress, TStartWait, TPause, TShowMessage, TFinished>;

class TBlockTransfer {
 public:
  // `buffer` holds the image in its first `size` bytes and reaches at least to
  // the end of the 1024-byte block in which the image ends. Only answers from
  // `deviceAddress` (network order) count.
  void Start(std::span<const std::uint8_t> buffer, std::int32_t size, std::uint32_t deviceAddress,
             std::int64_t now);
  // The pause before the next block is over and the waiting messages are handled.
  void PauseEnded(std::int64_t now);
  // A REPORT_BLOCK_RESULT: 0 accepts the block waited for, anything else refuses it.
  void BlockResult(std::uint16_t value, std::uint32_t sender);
  void LinkTimedOut();
  // The whole-second clock, read once per pass of the wait.
  void ClockTick(std::int64_t now);
  // The link is gone: end without another action.
  void Abandon();

  bool Finished() const { return FState == TState::Finished; }
  bool HasActions() const { return !FActions.empty(); }
  std::vector<TTransferAction> TakeActions();

 private:
  enum class TState { Idle, Pausing, Waiting, Finished };

  bool SendingShortBlock() const { return FNextBlock == FFullBlocks; }
  void Accept();
  void SendNextBlock(std::int64_t now);
  void Succeed();
  void Fail();
  void Finish(TTransferOutcome outcome);

  TState FState = TState::Idle;
  std::span<const std::uint8_t> FBuffer;
  std::uint32_t FDeviceAddress = 0;
  std::uint32_t FFullBlocks = 0;
  std::uint32_t FShortLength = 0;
  // Index of the block waited for, or of the one to send after a pause.
  std::uint32_t FNextBlock = 0;
  BlockFrame FFrame{};
  std::int64_t FSentAt = 0;
  std::vector<TTransferAction> FActions;
};

}  // namespace zarvik::update
