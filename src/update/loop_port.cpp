/*
 * Carries the engine's sends over whatever link FLink returns at that call, and its wakes over a
 * single timer. WakeAt arms the timer; Woken sleeps off the remainder and calls FWakeHandler.
 * Without a link, Send returns false and Broadcast does nothing.
 */
#include "zarvik/update/loop_port.h"

#include <algorithm>
#include <limits>

#include "vcl/clock.h"

namespace zarvik::update {

TLoopUpdatePort::TLoopUpdatePort(std::function<TDataExchangeThread*()> link,
                                 std::function<std::string()> sendError)
    : FLink(std::move(link)),
      FSendError(std::move(sendError)),
      FTimer(std::make_unique<vcl::TTimer>(nullptr)) {
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this](vcl::TObject*) { Woken(); };
}

TLoopUpdatePort::~TLoopUpdatePort() = default;

std::int64_t TLoopUpdatePort::Arrival() {
  const std::int64_t now = Now();
  TDataExchangeThread* link = FLink();
  // The minimum keeps the stamp from passing `now`, even if the link takes in another datagram
  // after the clock was read.
  return link != nullptr ? std::min(now, link->LastArrivalMicroseconds()) : now;
}

TDeviceReport TLoopUpdatePort::Arrived(TDeviceReport report) {
  // An arrival of 0 counts as not stamped yet; a time already set is kept.
  if (report.Arrival == 0) {
    report.Arrival = Arrival();
  }
  return report;
}

bool TLoopUpdatePort::Send(const TEndpoint& to, std::span<const std::uint8_t> datagram) {
  TDataExchangeThread* link = FLink();
  return link != nullptr && link->SendDataTo(to, datagram);
}

void TLoopUpdatePort::Broadcast(std::span<const std::uint8_t> datagram, std::uint16_t port) {
  if (TDataExchangeThread* link = FLink()) {
    link->Broadcast(datagram, port);
  }
}

std::int64_t TLoopUpdatePort::Now() {
  return vcl::Clock().Microseconds();
}

// The loop's timers count whole milliseconds: the timer fires at most one
// early, and the rest is slept, so a device's pace is kept to the microsecond.
void TLoopUpdatePort::WakeAt(std::optional<std::int64_t> at) {
  FWakeAt = at;
  FTimer->SetEnabled(false);
  if (!at) {
    return;
  }
  // A wake 2,700 microseconds away sets 2 ms and leaves about 700 to sleep; one already past still
  // takes 1 ms.
  const std::int64_t milliseconds = (*at - Now()) / 1000;
  FTimer->SetInterval(
      static_cast<int>(std::clamp<std::int64_t>(milliseconds, 1, std::numeric_limits<int>::max())));
  FTimer->SetEnabled(true);
}

void TLoopUpdatePort::Woken() {
  FTimer->SetEnabled(false);
  if (FWakeAt && Now() < *FWakeAt) {
    vcl::Clock().SleepUntil(*FWakeAt);
  }
  // Cleared before the handler runs, because the handler may call WakeAt and that new request must
  // survive.
  FWakeAt.reset();
  if (FWakeHandler) {
    FWakeHandler();
  }
}

}  // namespace zarvik::update
