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
// this or an earlier block, or be a copy the link made. The next block goes out
// only once every send of the one before is answered or lost and the copies
// of its answer can have come, so no answer can pass for a later block. Which
// send of a block an answer belongs to, and when a send is lost, follow what
// the device's answers have shown of its link (link_evidence.h). Any refusal
// fails the transfer, whichever send it answers; so does any report, after the
// first block, that the device is not in update mode.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "zarvik/protocol/ipv4_address.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/failure.h"
#include "zarvik/update/link_evidence.h"

namespace zarvik::update {

// A block that has gone out this often and is still unanswered one resend
// interval later fails the transfer, however the device keeps reporting.
inline constexpr std::uint32_t kMaxSendsPerBlock = 10;
// Paces the device after each accepted full block, counted from the answer's arrival.
inline constexpr std::int64_t kPauseAfterBlockMicroseconds = 50'000;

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
struct TFinished {
  TTransferOutcome Outcome;
  TUpdateFailure Failure = TUpdateFailure::None;
};
using TTransferAction =
    std::variant<TSendBlock, TSendReset, TSetProgress, TLinkAlive, TShowMessage, TFinished>;

class TBlockTransfer {
 public:
  // `linkTimeout`: the least silence that ends a block's wait.
  explicit TBlockTransfer(std::int64_t linkTimeout = kLinkTimeoutMicroseconds)
      : FEvidence(linkTimeout) {}

  // `buffer` holds the image in its first `size` bytes and reaches at least to
  // the end of the 1024-byte block in which the image ends. Only answers and
  // reports from `deviceAddress` count. The first block goes out at the first
  // Tick, so what the loop already holds is handled first.
  void Start(std::span<const std::uint8_t> buffer, std::int32_t size, TIpv4Address deviceAddress,
             std::int64_t now);
  // A REPORT_BLOCK_RESULT that came in at `arrival`: 0 accepts, anything else
  // fails the transfer.
  void BlockResult(std::uint16_t value, TIpv4Address sender, std::int64_t arrival);
  // A REPORT_STATE. The pinned device's update-mode reports keep the link
  // alive; another state fails the transfer: it may be an old report, and
  // then the next attempt succeeds, or a reboot that left a hole in the image.
  // Other senders do nothing.
  void StateReport(TIpv4Address sender, std::uint16_t stateWord, std::int64_t arrival);
  // Due work at `now`: the pause's end, a resend, the link time-out, lost answers.
  void Tick(std::int64_t now);
  // The link is gone: end without another action.
  void Abandon();

  // When Tick has work next; none once finished.
  std::optional<std::int64_t> Deadline() const;

  bool Finished() const { return FState == TState::Finished; }
  TUpdateFailure Failure() const { return FFailure; }
  // The first send of the block waited for, while one is.
  std::optional<std::int64_t> WaitingSince() const;
  // The offset of the block sent last (of the refused one after a refusal),
  // and the image bytes accepted so far.
  std::uint32_t BlockOffset() const { return FBlockOffset; }
  std::uint32_t BytesAccepted() const;
  // What the answers have shown of the device's link.
  const TLinkEvidence& Evidence() const { return FEvidence; }
  bool HasActions() const { return !FActions.empty(); }
  std::vector<TTransferAction> TakeActions();

 private:
  // Pausing: a block was accepted, the next waits for the pace, the answers
  // still owed to the block's resends and the copies of its answer.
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
  void TakeAnswerOfWaitedBlock(std::int64_t arrival);
  void TakeOwedAnswer(std::int64_t arrival);
  void TakeUnownedAnswer(std::int64_t arrival);
  void NoteAnswer(std::int64_t arrival);
  std::int64_t CopiesDrainedAt() const;
  void Accept(std::int64_t arrival);
  void SendNextBlock(std::int64_t now);
  void SendFrame(std::int64_t now);
  void Drain(std::int64_t now);
  void Succeed();
  void Fail(TUpdateFailure failure);
  void Finish(TTransferOutcome outcome);

  TState FState = TState::Idle;
  TUpdateFailure FFailure = TUpdateFailure::None;
  std::span<const std::uint8_t> FBuffer;
  TIpv4Address FDeviceAddress;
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
  // Sends still waiting for their answers, oldest first: all of the block
  // waited for, or, while pausing or draining, of the block accepted last.
  std::deque<TSend> FUnanswered;
  TLinkEvidence FEvidence;
  // Arrivals of the last two answers a send owned.
  std::optional<std::int64_t> FLastAnswerAt;
  std::optional<std::int64_t> FAnswerBeforeAt;
  // The latest time an event brought.
  std::int64_t FLatest = 0;
  std::vector<TTransferAction> FActions;
};

}  // namespace zarvik::update
