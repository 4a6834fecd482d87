// The device link: the worker thread that owns the two UDP sockets, sends the
// probes, receives and decodes the devices' datagrams and relays reports to a
// listener; and the send operations the window and the tool use.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/messages.h"
#include "vcl/system.h"
#include "vcl/thread.h"
#include "zarvik/link/clock_responder.h"
#include "zarvik/link/destination_book.h"
#include "zarvik/link/link_listener.h"
#include "zarvik/link/posted_queue.h"
#include "zarvik/link/socket_calls.h"
#include "zarvik/net/udp.h"
#include "zarvik/protocol/endpoint.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

namespace zarvik {

// A datagram the link moved, as its trace tells it.
struct TDatagramTrace {
  bool Sent;    // else received
  bool Failed;  // the platform refused the send
  TEndpoint Peer;
  const void* Data;
  std::size_t Length;
};

// Where the link listens and sends. The defaults are the devices' constants;
// tests move them to loopback or a private test network.
struct TLinkConfig {
  std::uint32_t BindAddress = 0;  // INADDR_ANY
  std::uint16_t MainPort = kMainPort;
  std::uint16_t AuxPort = kAuxPort;
  std::uint16_t SecondDevicePort = kSecondDevicePort;
  std::string DefaultDeviceAddress{kDefaultDeviceAddress};
  // The own addresses (network order) of the only adapters probed and
  // broadcast on; every adapter when empty. The default device is probed only
  // when it lies in one of their subnets.
  std::vector<std::uint32_t> ChosenInterfaces;
  TSocketCalls Sockets;
  // Each scoreboard text also goes to the system debug output, as the window
  // keeps it; the tool shows the texts itself.
  bool LogScoreboardTexts = true;
  // Told on the worker thread of a port that cannot be bound (host order);
  // when set, instead of the message box.
  std::function<void(std::uint16_t port)> OnBindFailure;
  // Told of every datagram sent or received, on the thread that moved it.
  std::function<void(const TDatagramTrace& datagram)> OnDatagram;
  // Device frames' reports are queued for the listener instead of handed over
  // one by one in a synchronised call: the worker never waits for the main
  // thread, which takes a burst of reports in one pass. For the tool, which
  // hears hundreds of devices at once; the window keeps the synchronised call.
  bool QueueReports = false;
};

// The link's relay to its listener on the main thread: turns a device's
// CommandFrame into its report, and takes what the worker posts. Made and
// freed on the main thread; once it is freed nothing more reaches the listener.
class TDataProcessor {
 public:
  // Far more than the answers of all the devices one tool updates at once;
  // beyond it a flood's newest reports are dropped.
  static constexpr std::size_t kMaxQueuedReports = 10'000;

  explicit TDataProcessor(TLinkListener& listener);
  // `arrival`: when the frame's datagram came (TDeviceReport::Arrival).
  void ProcessFrame(const std::uint8_t* frame, const TEndpoint& device, std::int64_t arrival);
  // From the worker (TLinkConfig::QueueReports): the listener takes every
  // queued report, in order, in one pass of the main thread's loop.
  void QueueFrame(const std::uint8_t* frame, const TEndpoint& device, std::int64_t arrival);
  // From the worker: a GPS text's numbers with their sender, which a post's
  // two words cannot carry on a 32-bit platform.
  void QueueGpsNumbers(std::int32_t first, std::int32_t second, std::uint32_t sender);
  // From the worker: a scoreboard's text with its sender.
  void QueueScoreboardText(std::uint32_t sender, std::string_view text);
  // Where the worker posts heard states.
  vcl::HWND Handle() const { return FPosts.Handle(); }

 private:
  struct TGpsNumbers {
    std::int32_t First;
    std::int32_t Second;
    std::uint32_t Sender;
  };
  struct TScoreboardText {
    std::uint32_t Sender;
    std::string Text;
  };
  // A calibration answers once; more than this waiting is a flood.
  static constexpr std::size_t kMaxQueuedGpsNumbers = 64;
  // A track's few scoreboards answer each probe once; more waiting is a flood.
  static constexpr std::size_t kMaxQueuedScoreboardTexts = 64;

  void Dispatch(const vcl::TMessage& message);

  TLinkListener& FListener;
  TPostedQueue<TDeviceReport> FQueued;
  TPostedQueue<TGpsNumbers> FGpsNumbers;
  TPostedQueue<TScoreboardText> FScoreboardTexts;
  // Last, so that it stops taking posts before the queues go.
  vcl::TMessageTarget FPosts;
};

class TDataExchangeThread : public vcl::TThread {
 public:
  explicit TDataExchangeThread(bool CreateSuspended, TLinkConfig config = {});
  ~TDataExchangeThread() override;

  // Also looks the interfaces' broadcast addresses up again.
  void SetTarget(vcl::String text);
  // SendCommand, SendData and SendDataTo send nothing to a broadcast, multicast
  // or unspecified address (IsUnicastDestination): only Broadcast broadcasts.
  // They answer false when nothing went out: no such destination, or the
  // platform refused it.
  bool SendCommand(std::array<std::uint8_t, 20> frame);
  bool SendData(std::span<const std::uint8_t> datagram);
  // Every broadcast-capable interface; each call also renews the list of the
  // interfaces' broadcast addresses, so the probes keep it current.
  void Broadcast(std::span<const std::uint8_t> datagram, std::uint16_t port);
  // The discovery probes, as the worker sends them every few seconds; from
  // the main thread too, for every device's state at once.
  void SendProbes();

  // The destination SendCommand and SendData would use now: the target text's,
  // else the default destination; nothing for a text that is no address or no
  // unicast address.
  std::optional<TEndpoint> CurrentDestination();
  // Sends to a destination fixed earlier (a transfer stays with its device).
  bool SendDataTo(const TEndpoint& destination, std::span<const std::uint8_t> datagram);

  // Set by the owner (the window, the tool) before Start, cleared by it under
  // FLock before it frees the processor.
  void SetProcessor(TDataProcessor* processor);

  // When the latest datagram came in, on the monotonic count of vcl::Clock in
  // microseconds; 0 before the first. Noted before the datagram is handled, so
  // a report from it never reaches the window ahead of its time.
  std::int64_t LastArrivalMicroseconds() const;

 protected:
  void Execute() override;

 private:
  class TScanSink;

  void SetUpSockets();
  net::SocketHandle MainSocket();
  bool SendDatagram(net::SocketHandle socket, std::span<const std::uint8_t> datagram,
                    const TEndpoint& to);
  void TraceReceived(const void* data, long length, const TEndpoint& sender);
  std::vector<net::TInterfaceInfo> Interfaces(net::SocketHandle socket) const;
  bool IsChosen(const net::TInterfaceInfo& entry) const;
  bool InChosenSubnet(std::uint32_t address, const std::vector<net::TInterfaceInfo>& all) const;
  // One datagram into `buffer`, traced; its length, or 0 or less when none came.
  long ReceiveDatagram(net::SocketHandle socket, std::uint8_t* buffer, TEndpoint& sender);
  // Called only once a datagram waits: the main socket blocks.
  void ReceiveOnMainSocket(std::uint8_t* buffer);
  void HandleMainDatagram(const std::uint8_t* datagram, std::size_t length,
                          const TEndpoint& sender);
  void ReceiveOnAuxSocket(std::uint8_t* buffer);
  void HandleDeviceFrame(const std::uint8_t* frame, const TEndpoint& device);
  void HandleClockRecord(const std::uint8_t* record, const TEndpoint& sender);
  std::optional<vcl::HWND> Window();
  void QueueGpsNumbers(std::int32_t first, std::int32_t second, std::uint32_t sender);
  void QueueScoreboardText(std::uint32_t sender, std::string_view text);
  // A REPORT_STATE that replaces one of the same sender still waiting.
  void PostStateToWindow(std::uint16_t stateWord, std::uint32_t address);
  void CloseSockets();

  void DeliverFrame();
  // Sends a sealed answer back to the device that asked.
  void SendClockRecord(const ClockRecord& record, const TEndpoint& asker);

  net::SocketHandle FMainSocket = net::kInvalidSocket;
  net::SocketHandle FAuxSocket = net::kInvalidSocket;
  std::atomic<std::int64_t> FLastArrival{0};
  const std::uint8_t* FCurrentFrame = nullptr;
  // The device FCurrentFrame stands for.
  TEndpoint FCurrentDevice;
  // Holds FDeviceAddr and the target text under its own lock.
  TDestinationBook FDestinations;
  TDataProcessor* FProcessor = nullptr;
  // Guards FProcessor (also while a report is queued in it) and the storing
  // of the socket handles.
  std::mutex FLock;
  TLinkConfig FConfig;
  // The worker's own.
  TClockResponder FClockResponder{FDestinations};
};

// The machine's IPv4 interfaces as IsUnicastDestination takes them, for
// checking an address before any link runs.
std::vector<TInterfaceAddress> LocalInterfaceAddresses();

}  // namespace zarvik
