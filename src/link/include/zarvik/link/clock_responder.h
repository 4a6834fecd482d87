// The worker's answers to the consoles' time requests: one a datagram, and
// only within TClockAnswerLimit, to a sender that is a single host.
#pragma once

#include <cstdint>
#include <optional>

#include "zarvik/link/clock_answer_limit.h"
#include "zarvik/link/destination_book.h"
#include "zarvik/protocol/wire.h"

namespace zarvik {

class TClockResponder {
 public:
  // `book` tells a single host from the interfaces' broadcast addresses.
  explicit TClockResponder(TDestinationBook& book) : FBook(book) {}

  // Before the records of the next datagram: a console asks once a datagram,
  // so one that asks more is no console's and its sender may be forged.
  void NewDatagram() { FAsked = false; }
  // The sealed answer carrying `utcMicroseconds` to an accepted `record` from
  // `sender`, or nothing when it asks none or may have none now.
  std::optional<ClockRecord> Answer(const std::uint8_t* record, std::uint32_t sender,
                                    std::int64_t nowMilliseconds, std::uint64_t utcMicroseconds);

 private:
  TDestinationBook& FBook;
  bool FAsked = false;
  TClockAnswerLimit FAnswerLimit;
};

}  // namespace zarvik
