// What one device's answers have shown about its link, and the patience that
// follows from it. Answers carry no block number, so how long an answer takes
// is known exactly only when one send was in flight; the rest are bounds.
// docs/evidence.md says what each figure assumes.
#pragma once

#include <cstdint>
#include <optional>

namespace zarvik::update {

// A block's first resend goes out this long after its send, before the
// window's link time-out of 3 s, with half a second left for its answer.
inline constexpr std::int64_t kFirstResendMicroseconds = 2'500'000;
// Later resends of the block follow at this interval.
inline constexpr std::int64_t kResendMicroseconds = 3'000'000;
// This long without an answer or an update-mode report of the device ends a
// block's wait in the window: the link is gone.
inline constexpr std::int64_t kLinkTimeoutMicroseconds = 3'000'000;
// Until an answer has shown how slow the link is, an unanswered send is taken
// as lost only after this long.
inline constexpr std::int64_t kFirstLostAnswerMicroseconds = 8'000'000;
// An answer is lost once unanswered for twice the slowest answer seen, and at
// least this much longer than it.
inline constexpr std::int64_t kLateMarginMicroseconds = 1'000'000;
// Added to every figure measured on the link, for the scheduling of both ends.
inline constexpr std::int64_t kJitterMicroseconds = 20'000;

class TLinkEvidence {
 public:
  // `linkTimeout`: the least silence that ends a block's wait.
  explicit TLinkEvidence(std::int64_t linkTimeout = kLinkTimeoutMicroseconds)
      : FLinkTimeout(linkTimeout) {}

  // An answer that can only belong to one send: it took `latency`.
  void ExactAnswer(std::int64_t latency);
  // An answer that may belong to any of several sends: it took at most `latency`.
  void AnswerWithin(std::int64_t latency);
  // An answer that no send can own came `lag` after the answer it may copy:
  // the link copies answers.
  void CopySeen(std::int64_t lag);

  // An answer this soon after a send belongs to that send, once the link's
  // pace is known.
  std::optional<std::int64_t> PromptWithin() const;
  // A block unanswered this long after its first send goes out again, and
  // `ResendAfter(false)` after each later send.
  std::int64_t ResendAfter(bool first) const;
  // Silence this long ends a block's wait: a resend has had its chance.
  std::int64_t LinkTimeout() const;
  // An answer can no longer come this long after its send.
  std::int64_t LostAfter() const;
  // The link copies answers.
  bool Copies() const { return FLongestCopyLag.has_value(); }
  // After an answer, its copies have come within this; 0 while none was seen.
  std::int64_t CopiesDrainAfter() const;

 private:
  std::int64_t FLinkTimeout;
  std::optional<std::int64_t> FSlowestExact;
  std::optional<std::int64_t> FSlowestBound;
  std::optional<std::int64_t> FLongestCopyLag;
};

}  // namespace zarvik::update
