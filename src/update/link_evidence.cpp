#include "zarvik/update/link_evidence.h"

#include <algorithm>

namespace zarvik::update {
namespace {

void Raise(std::optional<std::int64_t>& slowest, std::int64_t value) {
  slowest = std::max(slowest.value_or(0), std::max<std::int64_t>(value, 0));
}

}  // namespace

void TLinkEvidence::ExactAnswer(std::int64_t latency) {
  Raise(FSlowestExact, latency);
}

void TLinkEvidence::AnswerWithin(std::int64_t latency) {
  Raise(FSlowestBound, latency);
}

// A copy later than any answer can come is taken as coming then: the hold
// for copies stays bounded.
void TLinkEvidence::CopySeen(std::int64_t lag) {
  Raise(FLongestCopyLag, std::min(lag, LostAfter()));
}

std::optional<std::int64_t> TLinkEvidence::PromptWithin() const {
  if (!FSlowestExact) {
    return std::nullopt;
  }
  return 2 * *FSlowestExact + kJitterMicroseconds;
}

// Only exact figures stretch the resend: a bound taken from an answer to a
// resend is as long as the resend interval, and would stretch it at each loss.
std::int64_t TLinkEvidence::ResendAfter(bool first) const {
  const std::int64_t base = first ? kFirstResendMicroseconds : kResendMicroseconds;
  if (!FSlowestExact) {
    return base;
  }
  return std::max(base, *FSlowestExact + *FSlowestExact / 2 + kLateMarginMicroseconds / 2);
}

std::int64_t TLinkEvidence::LinkTimeout() const {
  return std::max(FLinkTimeout, ResendAfter(true) + PromptWithin().value_or(0));
}

std::int64_t TLinkEvidence::LostAfter() const {
  if (!FSlowestExact && !FSlowestBound) {
    return kFirstLostAnswerMicroseconds;
  }
  const std::int64_t slowest = std::max(FSlowestExact.value_or(0), FSlowestBound.value_or(0));
  return std::max(2 * slowest, slowest + kLateMarginMicroseconds);
}

std::int64_t TLinkEvidence::CopiesDrainAfter() const {
  return FLongestCopyLag ? 2 * *FLongestCopyLag + kJitterMicroseconds : 0;
}

}  // namespace zarvik::update
