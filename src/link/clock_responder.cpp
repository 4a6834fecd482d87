/*
 * Builds and seals a clock answer when the request passes every test, else returns nothing.
 */
#include "zarvik/link/clock_responder.h"

#include <utility>

namespace zarvik {

std::optional<ClockRecord> TClockResponder::Answer(const std::uint8_t* record, std::uint32_t sender,
                                                   std::int64_t nowMilliseconds,
                                                   std::uint64_t utcMicroseconds) {
  // Order matters: a record wanting an answer sets FAsked even if its sender is then refused, and
  // Allow, which counts, comes last.
  if (!ClockRecordWantsAnswer(record) || std::exchange(FAsked, true) || !FBook.IsUnicast(sender) ||
      !FAnswerLimit.Allow(sender, nowMilliseconds)) {
    return std::nullopt;
  }
  ClockRecord answer = MakeClockAnswerBody(utcMicroseconds);
  SealClockRecord(answer);
  return answer;
}

}  // namespace zarvik
