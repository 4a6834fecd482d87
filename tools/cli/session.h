// The device link on the headless backend's message loop: the session listens
// to the link's reports and hands them to whichever command runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"
#include "scoreboard_texts.h"
#include "vcl/forms.h"
#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/update/update_port.h"

namespace zarvik::cli {

enum class TWaitResult { Done, TimedOut, Interrupted };

class TLinkSession : private TLinkListener {
 public:
  // Starts the link: its sockets, its probes and its time answers to consoles.
  // Reports a port that cannot be bound and answers nothing then: the tool
  // would hear no device (kExitPortInUse).
  // Probes and broadcasts only on the adapters of `chosenInterfaces` (own
  // addresses), on every one when it is empty.
  static std::unique_ptr<TLinkSession> Open(const TOutputOptions& output,
                                            std::vector<std::uint32_t> chosenInterfaces = {});
  // Detaches the reports and waits until the worker has closed its sockets.
  ~TLinkSession() override;
  TLinkSession(const TLinkSession&) = delete;
  TLinkSession& operator=(const TLinkSession&) = delete;

  TDataExchangeThread& Link() { return *FLink; }

  // Whether a CommandFrame from `address` came in on the auxiliary socket,
  // which only scoreboards talk to.
  bool HeardAsSecondDevice(std::uint32_t address) const;

  // Handles messages until `done` holds, `milliseconds` pass or Ctrl+C.
  TWaitResult WaitUntil(const std::function<bool()>& done, std::int64_t milliseconds);

  // The two halves of an event loop's pass, for a command that keeps its own
  // loop: hand over what is waiting (reports, due timers, scoreboard texts);
  // sleep until a message or a timer comes, at most `milliseconds`.
  void HandleMessages();
  void AwaitMessages(int milliseconds);

  // Set by the command that runs; each is called on this thread.
  std::function<void(std::uint32_t address, std::uint16_t stateWord)> OnState;
  std::function<void(std::uint32_t address, std::uint16_t value)> OnErased;
  std::function<void(std::uint32_t address, std::uint16_t value)> OnBlockResult;
  std::function<void(std::int32_t first, std::int32_t second, std::uint32_t sender)> OnGpsCalib;
  // Every device report, typed, with its datagram's arrival (0 for a posted state).
  std::function<void(const update::TDeviceReport& report)> OnReport;
  // A scoreboard's text ("SCOREBOARD:..."), handed over from the worker.
  std::function<void(std::uint32_t address, std::string_view text)> OnScoreboardText;

 private:
  TLinkSession(const TOutputOptions& output, std::vector<std::uint32_t> chosenInterfaces);
  void DeviceReported(const TLinkReport& report) override;
  void GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender) override;
  void AwaitSockets();
  void HandOverScoreboardTexts();

  std::unique_ptr<vcl::TApplication> FApplication;
  std::unique_ptr<TDataProcessor> FProcessor;
  std::unique_ptr<TDataExchangeThread> FLink;
  std::set<std::uint32_t> FSecondDevices;
  // The first port the worker could not bind, 0 while none.
  std::atomic<std::uint16_t> FUnboundPort{0};
  // Filled by the worker, emptied on this thread.
  TScoreboardTexts FScoreboardTexts;
};

}  // namespace zarvik::cli
