// The block transfer as a state machine: events in, actions out. It never
// sends, sleeps or reads a clock itself, so every rule can be tested without
// sockets; the update engine (device_update.h) carries its actions out.
//
// Events: Start, BlockResult, StateReport, Tick, Abandon; answers and reports
// count only from the device the transfer is pinned to, and every event brings
// the monotonic clock in microseconds. Actions: TSendBlock, TSendReset,
// TSetProgress, TLinkAlive, TShowMessage, TFinished.
//
// Answers carry no block number, so an answer may belong to an earlier send of
// this or an earlier block. Every send waits in a queue for its answer, and an
// answer is given to the oldest send still waiting: answers come back in the
// order of their sends. A block counts as accepted only when the answer falls
// to one of its own sends, and the next block goes out only once every earlier
// send is answered or lost, so no answer can pass for a later block. A send
// whose answer is overdue by longer than any answer can take is taken as lost.
// Any refusal fails the transfer, whichever send it answers.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "zarvik/protocol/wire.h"

namespace zarvik::update {

// A block unanswered this long goes out again.
inline constexpr std::int64_t kResendMicroseconds = 3'000'000;
// This long without an answer or an update-mode report of the device ends a
// block's wait: the link is gone.
inline constexpr std::int64_t kLinkTimeoutMicroseconds = 3'000'000;
// A block that has gone out this often and is still unanswered one resend
// interval later fails the transfer, however the device keeps reporting.
inline constexpr std::uint32_t kMaxSendsPerBlock = 10;
// Paces the device after each accepted full block, counted from the answer's arrival.
inline constexpr std::int64_t kPauseAfterBlockMicroseconds = 50'000;
// Until the device's first answer shows how slow its link is, an unanswered
// send is taken as lost only after this long: slow radio links answer later
// than the resend interval, so one send's answer may come after the next send.
inline constexpr std::int64_t kFirstLostAnswerMicroseconds = 8'000'000;
// After that, a send is lost once unanswered for twice the slowest answer
// seen, and at least this much longer than it.
inline constexpr std::int64_t kLateMarginMicroseconds = 1'000'000;

enum class TTransferOutcome {
  Written,    // every block accepted, every send answered or lost, no refusal; CMD_RESET sent
  Failed,     // a refusal, the link time-out or too many sends
  NoImage,    // nothing to send
  Abandoned,  // the link went away; nothing more sent, nothing shown
};

struct TSendBlock {
  BlockFrame Frame;
};
// CMD_RESET to the device that took the image.
struct TSendReset {};
struct TSetProgress {
  int Position;
};
// The link time-out's count begins again: a block went out for the first
// time, or the device reported that it is still in update mode.
struct TLinkAlive {};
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
  LeftUpdateMode,  // the link timed out while the device reported another state
};

struct TFinished {
  TTransferOutcome Outcome;
  TFailure Failure = TFailure::None;
};
using TTransferAction =
    std::variant<TSendBlock, TSendReset, TSetProgress, TLinkAlive, TShowMessage, TFinished>;

class TBlockTransfer {
 public:
  // `buffer` holds the image in its first `size` bytes and reaches at least to
  // the end of the 1024-byte block in which the image ends. Only answers and
  // reports from `deviceAddress` (network order) count. The first block goes
  // out at the first Tick, so what the loop already holds is handled first.
  void Start(std::span<const std::uint8_t> buffer, std::int32_t size, std::uint32_t deviceAddress,
             std::int64_t now);
  // A REPORT_BLOCK_RESULT that came in at `arrival`: 0 accepts, anything else
  // fails the transfer.
  void BlockResult(std::uint16_t value, std::uint32_t sender, std::int64_t arrival);
  // A REPORT_STATE. The pinned device's update-mode reports keep the link
  // alive; another state may be an old report, so it only marks the link
  // time-out, should it come, as the device's leaving. Other senders do nothing.
  void StateReport(std::uint32_t sender, std::uint16_t stateWord, std::int64_t arrival);
  // Due work at `now`: the pause's end, a resend, the link time-out, lost answers.
  void Tick(std::int64_t now);
  // The link is gone: end without another action.
  void Abandon();

  // When Tick has work next; none once finished.
  std::optional<std::int64_t> Deadline() const;

  bool Finished() const { return FState == TState::Finished; }
  TFailure Failure() const { return FFailure; }
  // The device reported another state than update mode after its last
  // update-mode report.
  bool OtherStateReported() const { return FOtherStateReported; }
  // The first send of the block waited for, while one is.
  std::optional<std::int64_t> WaitingSince() const;
  // The offset of the block sent last, and the image bytes accepted so far.
  std::uint32_t BlockOffset() const { return FBlockOffset; }
  std::uint32_t BytesAccepted() const;
  // How long an answer may still come after its send: older unanswered sends
  // are taken as lost. Reports of the device are as late as its answers.
  std::int64_t LostAfter() const;
  bool HasActions() const { return !FActions.empty(); }
  std::vector<TTransferAction> TakeActions();

 private:
  // Draining: every block is accepted, answers to earlier sends are still owed.
  enum class TState { Idle, Pausing, Waiting, Draining, Finished };
  struct TSend {
    std::uint32_t Block;
    std::int64_t At;
  };

  bool Running() const;
  std::optional<std::int64_t> NextWork() const;
  bool SendingShortBlock() const { return FNextBlock == FFullBlocks; }
  void DropLostSends(std::int64_t now);
  void Accept(std::int64_t arrival);
  void SendNextBlock(std::int64_t now);
  void SendFrame(std::int64_t now);
  void Drain(std::int64_t now);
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
  std::uint32_t FBlockOffset = 0;
  BlockFrame FFrame{};
  // Pausing: the end of the pace; the next block goes out then, once no
  // earlier send waits for its answer.
  std::int64_t FPauseEnd = 0;
  // The first and the last send of the block waited for, and the start of
  // the link time-out's count.
  std::int64_t FFirstSend = 0;
  std::int64_t FLastSend = 0;
  std::int64_t FAliveSince = 0;
  std::uint32_t FBlockSends = 0;
  // Sends still waiting for their answers, oldest first.
  std::deque<TSend> FUnanswered;
  // The slowest answer seen, once one came.
  std::optional<std::int64_t> FSlowestAnswer;
  // A report of another state came after the last update-mode report.
  bool FOtherStateReported = false;
  // The latest time an event brought.
  std::int64_t FLatest = 0;
  std::vector<TTransferAction> FActions;
};

}  // namespace zarvik::update
