// The block transfer as a state machine: events in, actions out. It never
// sends, sleeps or reads a clock itself, so every rule can be tested without
// sockets; RunTransfer (runner.h) carries its actions out.
//
// Events: Start, PauseEnded, BlockResult, StateReport, LinkTimedOut,
// ClockTick, Abandon; answers and reports count only from the device the
// transfer is pinned to. Actions: TSendBlock, TSendReset, TSetProgress,
// TStartWait, TKeepAlive, TPause, TShowMessage, TFinished.
//
// Answers carry no block number, so the transfer counts its sends and the
// device's answers: any refusal after the first send fails it, whichever send
// it answers, and the answers still owed when the last block is accepted are
// awaited before the device is restarted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "zarvik/protocol/wire.h"

namespace zarvik::update {

// Whole seconds of the monotonic clock without an answer after which a block
// goes out again.
inline constexpr std::int64_t kResendSeconds = 3;
// Whole seconds without an answer after which the answers still owed at the
// end are taken as lost. Late answers come as far apart as their sends, which
// are at most a resend interval and a pause apart: up to one whole second more
// on this clock, and one more for the reading's rounding.
inline constexpr std::int64_t kOwedAnswerSeconds = kResendSeconds + 2;
// A block that has gone out this often and is still unanswered one resend
// interval later fails the transfer, however the device keeps reporting.
inline constexpr std::uint32_t kMaxSendsPerBlock = 10;
// Paces the device after each accepted full block.
inline constexpr int kPauseAfterBlockMilliseconds = 50;

enum class TTransferOutcome {
  Written,    // every block accepted, no refusal among the owed answers, CMD_RESET sent
  Failed,     // a refusal, the link time-out, too many sends, or the device left update mode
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
// A wait begins (a block has gone out, or the owed answers are awaited):
// restart the link time-out and clear its flag.
struct TStartWait {};
// The pinned device reported that it is still in update mode: restart the link
// time-out and clear its flag, as at the start of a wait.
struct TKeepAlive {};
// Wait this long while the window's messages are handled (acceptances among
// them are discarded, refusals still fail), then report PauseEnded.
struct TPause {
  int Milliseconds;
};
struct TShowMessage {
  std::u16string_view Text;
  std::u16string_view Caption;
  unsigned Flags;
};
// Why a transfer failed, for front ends that tell the outcomes apart.
enum class TFailure {
  None,
  Refused,         // the device refused a block
  LinkTimedOut,    // no answer and no update-mode report for the link time-out
  TooManySends,    // a block went out kMaxSendsPerBlock times without an answer
  LeftUpdateMode,  // the device reported another state: it restarted
};

struct TFinished {
  TTransferOutcome Outcome;
  TFailure Failure = TFailure::None;
};
using TTransferAction = std::variant<TSendBlock, TSendReset, TSetProgress, TStartWait, TKeepAlive,
                                     TPause, TShowMessage, TFinished>;

class TBlockTransfer {
 public:
  // `buffer` holds the image in its first `size` bytes and reaches at least to
  // the end of the 1024-byte block in which the image ends. Only answers and
  // reports from `deviceAddress` (network order) count. `now` is the
  // monotonic clock in whole seconds, as in every event that takes it.
  void Start(std::span<const std::uint8_t> buffer, std::int32_t size, std::uint32_t deviceAddress,
             std::int64_t now);
  // The pause before the next block is over and the waiting messages are handled.
  void PauseEnded(std::int64_t now);
  // A REPORT_BLOCK_RESULT: 0 accepts the block waited for, anything else fails
  // the transfer.
  void BlockResult(std::uint16_t value, std::uint32_t sender);
  // A REPORT_STATE. The pinned device's update-mode reports keep the link
  // alive (TKeepAlive); any other state from it means it restarted, which
  // fails the transfer. Other senders' reports do nothing.
  void StateReport(std::uint32_t sender, std::uint16_t stateWord);
  void LinkTimedOut();
  // The monotonic whole-second clock, read once per pass of the wait.
  void ClockTick(std::int64_t now);
  // The link is gone: end without another action.
  void Abandon();

  // The whole second of the monotonic clock from which ClockTick has work (a
  // resend, the end of the wait for owed answers); none while nothing is
  // awaited. Until then a driver may sleep, unless an event comes first.
  std::optional<std::int64_t> Deadline() const;

  bool Finished() const { return FState == TState::Finished; }
  TFailure Failure() const { return FFailure; }
  bool HasActions() const { return !FActions.empty(); }
  std::vector<TTransferAction> TakeActions();

 private:
  // Draining: every block is accepted, answers to earlier sends are still owed.
  enum class TState { Idle, Pausing, Waiting, Draining, Finished };

  bool Running() const;
  bool SendingShortBlock() const { return FNextBlock == FFullBlocks; }
  std::uint32_t AnswersOwed() const { return FAnswers < FSends ? FSends - FAnswers : 0; }
  void Accept();
  void SendNextBlock();
  void SendFrame();
  void Drain();
  void Succeed();
  void Fail(TFailure failure);
  void Finish(TTransferOutcome outcome);

  TState FState = TState::Idle;
  TFailure FFailure = TFailure::None;
  std::span<const std::uint8_t> FBuffer;
  std::uint32_t FDeviceAddress = 0;
  std::uint32_t FFullBlocks = 0;
  std::uint32_t FShortLength = 0;
  // Index of the block waited for, or of the one to send after a pause.
  std::uint32_t FNextBlock = 0;
  BlockFrame FFrame{};
  // The latest reading of the clock that an event brought.
  std::int64_t FNow = 0;
  // Last send of the block waited for; while draining, the last answer.
  std::int64_t FWaitSince = 0;
  std::uint32_t FBlockSends = 0;
  // Every block send and every answer of the pinned device since the first send.
  std::uint32_t FSends = 0;
  std::uint32_t FAnswers = 0;
  std::vector<TTransferAction> FActions;
};

}  // namespace zarvik::update
