// The update engine's port on a device link and the class library's loop. One
// timer carries every wake, so whichever loop fires timers (the application's,
// a nested ProcessMessages, a modal loop of the platform) moves the engine on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vcl/forms.h"
#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

class TLoopUpdatePort : public TUpdatePort {
 public:
  // `link` answers the device link, or null once it is gone; `sendError` why
  // the platform refused the last datagram.
  TLoopUpdatePort(std::function<TDataExchangeThread*()> link,
                  std::function<std::string()> sendError);
  ~TLoopUpdatePort() override;
  TLoopUpdatePort(const TLoopUpdatePort&) = delete;
  TLoopUpdatePort& operator=(const TLoopUpdatePort&) = delete;

  // Runs at every wake the engine asked for.
  void SetWakeHandler(std::function<void()> handler) { FWakeHandler = std::move(handler); }

  // When a report that is handled now came in: no later than the link's
  // latest datagram, so the pace after an answer does not stretch by the
  // time it took to be handled.
  std::int64_t Arrival();
  // The report with its arrival: a queued report keeps its own datagram's
  // time, which can be older than the link's latest; a posted state has none
  // kept and is given Arrival.
  TDeviceReport Arrived(TDeviceReport report);

  bool Send(const TEndpoint& to, std::span<const std::uint8_t> datagram) override;
  std::string SendError() override { return FSendError(); }
  void Broadcast(std::span<const std::uint8_t> datagram, std::uint16_t port) override;
  std::int64_t Now() override;
  void WakeAt(std::optional<std::int64_t> at) override;

 private:
  void Woken();

  std::function<TDataExchangeThread*()> FLink;
  std::function<std::string()> FSendError;
  std::function<void()> FWakeHandler;
  std::unique_ptr<vcl::TTimer> FTimer;
  std::optional<std::int64_t> FWakeAt;
};

}  // namespace zarvik::update
