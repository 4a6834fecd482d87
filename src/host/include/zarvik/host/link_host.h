// The device link's owner on the main thread: it makes the link's relay and
// worker, starts and ends them, and, for a program whose run is the link's
// life (zarvik-fw), waits on the class library's loop and hands every report,
// GPS answer and scoreboard text to whichever procedure runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/device_report.h"

namespace zarvik {

enum class TWaitResult { Done, TimedOut, Interrupted };

// How Open runs the link.
struct TLinkHostOptions {
  // The link's own: where it listens and sends, and its trace of datagrams.
  TLinkConfig Link;
  // Ends every wait of the host (Ctrl+C).
  std::function<bool()> Interrupted = [] { return false; };
};

class TLinkHost;

// What Open gives: the host, or the first port that could not be bound.
struct TLinkOpening {
  std::unique_ptr<TLinkHost> Host;
  std::uint16_t UnboundPort = 0;
};

class TLinkHost : private TLinkListener {
 public:
  // The window's link: its reports go to `listener` as the link made them,
  // one by one while the worker waits; a port that cannot be bound is the
  // link's own message box; and its end does not wait for the worker, which
  // frees itself, so a closing window never stalls on it.
  static std::unique_ptr<TLinkHost> Start(TLinkConfig config, TLinkListener& listener);
  // The tool's link, with its reports queued: ready once its sockets are
  // open, as a reset or a calibration request is sent only once and would be
  // lost before them; no host when a port cannot be bound (it would hear no
  // device). Its end waits until the worker has closed its sockets.
  static TLinkOpening Open(TLinkHostOptions options);
  ~TLinkHost() override;
  TLinkHost(const TLinkHost&) = delete;
  TLinkHost& operator=(const TLinkHost&) = delete;

  TDataExchangeThread& Link() { return *FLink; }
  // What ends the host's waits (Ctrl+C) holds: nothing more may go out.
  bool Interrupted() const { return FInterrupted(); }

  // The kind's own port that `address` was first heard from, a device off the
  // main port (a scoreboard); the main port for any other.
  std::uint16_t PortHeard(std::uint32_t address) const;
  // The kind a state word of `address` tells, with what the host heard of it.
  TDeviceKind KindOf(std::uint32_t address, std::uint16_t stateWord) const;

  // Handles messages (reports, due timers, scoreboard texts) until `done`
  // holds, `milliseconds` pass or the wait is interrupted; `eachPass` runs
  // after every pass that did not end it (a display's redraw).
  TWaitResult WaitUntil(const std::function<bool()>& done, std::int64_t milliseconds,
                        const std::function<void()>& eachPass = {});
  // The same without a bound of its own, for a procedure that its own
  // time-outs end.
  TWaitResult RunToEnd(const std::function<bool()>& done,
                       const std::function<void()>& eachPass = {});

  // Set by the procedure that runs on an opened host; each is called on this
  // thread.
  std::function<void(std::uint32_t address, std::uint16_t stateWord)> OnState;
  std::function<void(std::int32_t first, std::int32_t second, std::uint32_t sender)> OnGpsCalib;
  // Every device report, with the port PortHeard gives for its sender, and
  // its datagram's arrival (0 for a posted state).
  std::function<void(const TDeviceReport& report)> OnReport;
  // A scoreboard's text ("SCOREBOARD:...").
  std::function<void(std::uint32_t address, std::string_view text)> OnScoreboardText;

 private:
  TLinkHost() = default;
  void Run(TLinkConfig config, bool freeOnTerminate);
  TWaitResult Drive(const std::function<bool()>& done, std::optional<std::int64_t> deadline,
                    const std::function<void()>& eachPass);
  void AwaitSockets();
  void DeviceReported(const TDeviceReport& report) override;
  void GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender) override;
  void ScoreboardTextReported(std::uint32_t sender, std::string_view text) override;

  // The window, which takes the reports itself; null for the tool.
  TLinkListener* FListener = nullptr;
  std::unique_ptr<TDataProcessor> FProcessor;
  // Owned unless it frees itself.
  TDataExchangeThread* FLink = nullptr;
  bool FJoin = false;
  std::function<bool()> FInterrupted = [] { return false; };
  std::map<std::uint32_t, std::uint16_t> FOwnPorts;
  // The first port the worker could not bind, 0 while none.
  std::atomic<std::uint16_t> FUnboundPort{0};
};

}  // namespace zarvik
