#include "zarvik/link/data_exchange_thread.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "debug_output.h"
#include "vcl/clock.h"
#include "vcl/forms.h"
#include "zarvik/protocol/scanner.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik {
namespace {

constexpr std::int64_t kProbeIntervalSeconds = 5;
// Longest sleep of the worker between two looks at Terminated: the application
// gives its threads 400 ms at close.
constexpr std::int64_t kTerminateCheckMilliseconds = 100;
constexpr std::size_t kInterfaceListEntries = 64;
constexpr char16_t kPortErrorText[] = u"Не удалось открыть порт";
constexpr char16_t kErrorCaption[] = u"Ошибка";

std::optional<TEndpoint> ResolveDestination(const vcl::String& target,
                                            const std::optional<TEndpoint>& deviceAddr) {
  if (target.empty()) {
    return deviceAddr;
  }
  return ParseTarget(vcl::ToAnsi(target));
}

std::vector<TInterfaceAddress> Ipv4Addresses(const std::vector<net::TInterfaceInfo>& interfaces) {
  std::vector<TInterfaceAddress> addresses;
  for (const net::TInterfaceInfo& entry : interfaces) {
    if (entry.Ipv4) {
      addresses.push_back({entry.Address, entry.Netmask});
    }
  }
  return addresses;
}

// Sleeps until a datagram comes on either socket, the probe burst after the
// one at `lastProbe` is due, or the end is to be looked at again; tells which
// sockets have a datagram waiting.
net::TReadable AwaitDatagrams(net::SocketHandle mainSocket, net::SocketHandle auxSocket,
                              std::int64_t lastProbe) {
  const std::int64_t toProbe =
      (lastProbe + kProbeIntervalSeconds) * 1000 - vcl::Clock().Milliseconds();
  const std::int64_t wait = std::clamp<std::int64_t>(toProbe, 0, kTerminateCheckMilliseconds);
  const std::optional<net::TReadable> readable =
      net::WaitReadable(mainSocket, auxSocket, static_cast<long>(wait * 1000));
  if (!readable) {
    // Sockets that cannot be waited on would otherwise make the loop spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    return {};
  }
  return *readable;
}

}  // namespace

std::vector<TInterfaceAddress> LocalInterfaceAddresses() {
  net::Startup();
  const net::SocketHandle socket = net::OpenUdp();
  std::vector<TInterfaceAddress> addresses =
      Ipv4Addresses(net::ListInterfaces(socket, kInterfaceListEntries));
  net::Close(socket);
  net::Cleanup();
  return addresses;
}

void TDataProcessor::ProcessFrame(const std::uint8_t* frame, std::uint32_t address) {
  if (const std::optional<std::uint32_t> wparam = ReportForFrame(frame)) {
    const auto lparam = static_cast<std::intptr_t>(address);
    // Only a device's latest state counts, so a flood of them waits as one.
    if (ReportKind(*wparam) == REPORT_STATE) {
      vcl::PostLatestMessage(FWindow, WM_DEVICE_REPORT, *wparam, lparam);
    } else {
      vcl::PostMessageA(FWindow, WM_DEVICE_REPORT, *wparam, lparam);
    }
  }
}

// Hands what the protocol scanner finds back to the thread, with the datagram's
// sender and the device port that a frame from this socket stands for.
class TDataExchangeThread::TScanSink : public TFrameSink {
 public:
  TScanSink(TDataExchangeThread& thread, const TEndpoint& sender, std::uint16_t devicePort)
      : FThread(thread), FSender(sender), FDevicePort(devicePort) {}
  void OnCommandFrame(const std::uint8_t* frame) override {
    FThread.HandleDeviceFrame(frame, TEndpoint{FSender.Address, FDevicePort});
  }
  void OnClockRecord(const std::uint8_t* record) override {
    FThread.HandleClockRecord(record, FSender, FAnswerAsked);
  }

 private:
  TDataExchangeThread& FThread;
  TEndpoint FSender;
  std::uint16_t FDevicePort;
  // Whether a record of this datagram asked for the time already.
  bool FAnswerAsked = false;
};

TDataExchangeThread::TDataExchangeThread(bool CreateSuspended, TLinkConfig config)
    : vcl::TThread(CreateSuspended), FConfig(std::move(config)) {}

TDataExchangeThread::~TDataExchangeThread() = default;

void TDataExchangeThread::SetProcessor(TDataProcessor* processor) {
  std::lock_guard lock(FLock);
  FProcessor = processor;
}

void TDataExchangeThread::SetTarget(vcl::String text) {
  net::SocketHandle socket;
  {
    std::lock_guard lock(FLock);
    FTarget = std::move(text);
    socket = FMainSocket;
  }
  KeepInterfaceAddresses(Interfaces(socket));
}

TDataExchangeThread::TSendSnapshot TDataExchangeThread::Snapshot() {
  std::lock_guard lock(FLock);
  return TSendSnapshot{FTarget, FDeviceAddr, FMainSocket, FInterfaceAddresses};
}

std::optional<TEndpoint> TDataExchangeThread::UnicastDestination(const TSendSnapshot& snapshot) {
  const std::optional<TEndpoint> destination =
      ResolveDestination(snapshot.Target, snapshot.DeviceAddr);
  if (!destination || !IsUnicastDestination(destination->Address, snapshot.Interfaces)) {
    return std::nullopt;
  }
  return destination;
}

std::optional<TEndpoint> TDataExchangeThread::CurrentDestination() {
  return UnicastDestination(Snapshot());
}

void TDataExchangeThread::KeepInterfaceAddresses(
    const std::vector<net::TInterfaceInfo>& interfaces) {
  std::vector<TInterfaceAddress> addresses = Ipv4Addresses(interfaces);
  std::lock_guard lock(FLock);
  FInterfaceAddresses = std::move(addresses);
}

bool TDataExchangeThread::SendCommand(std::array<std::uint8_t, 20> frame) {
  return SendData(frame.data(), static_cast<std::int32_t>(frame.size()));
}

bool TDataExchangeThread::SendData(const void* data, std::int32_t length) {
  const TSendSnapshot snapshot = Snapshot();
  // A text that is no unicast address sends nothing, although the socket may broadcast.
  const std::optional<TEndpoint> destination = UnicastDestination(snapshot);
  if (!destination || length < 0) {
    return false;
  }
  return SendDatagram(snapshot.Socket, data, static_cast<std::size_t>(length), *destination);
}

bool TDataExchangeThread::SendDataTo(const TEndpoint& destination, const void* data,
                                     std::int32_t length) {
  if (length < 0) {
    return false;
  }
  net::SocketHandle socket;
  std::vector<TInterfaceAddress> interfaces;
  {
    std::lock_guard lock(FLock);
    socket = FMainSocket;
    interfaces = FInterfaceAddresses;
  }
  if (!IsUnicastDestination(destination.Address, interfaces)) {
    return false;
  }
  return SendDatagram(socket, data, static_cast<std::size_t>(length), destination);
}

bool TDataExchangeThread::SendDatagram(net::SocketHandle socket, const void* data,
                                       std::size_t length, const TEndpoint& to) {
  const bool sent = FConfig.Sockets.SendTo(socket, data, length, to) >= 0;
  if (FConfig.OnDatagram) {
    FConfig.OnDatagram(TDatagramTrace{true, !sent, to, data, length});
  }
  return sent;
}

void TDataExchangeThread::TraceReceived(const void* data, long length, const TEndpoint& sender) {
  if (FConfig.OnDatagram && length > 0) {
    FConfig.OnDatagram(
        TDatagramTrace{false, false, sender, data, static_cast<std::size_t>(length)});
  }
}

void TDataExchangeThread::Broadcast(const void* data, std::int32_t length, std::uint16_t port) {
  if (length < 0) {
    return;
  }
  net::SocketHandle socket;
  {
    std::lock_guard lock(FLock);
    socket = FMainSocket;
  }
  const std::vector<net::TInterfaceInfo> interfaces = Interfaces(socket);
  KeepInterfaceAddresses(interfaces);
  for (const net::TInterfaceInfo& entry : interfaces) {
    if (entry.Ipv4 && entry.Up && entry.Broadcast) {
      SendDatagram(socket, data, static_cast<std::size_t>(length),
                   TEndpoint{entry.Address | ~entry.Netmask, port});
    }
  }
}

std::vector<net::TInterfaceInfo> TDataExchangeThread::Interfaces(net::SocketHandle socket) const {
  return FConfig.Sockets.ListInterfaces(socket);
}

void TDataExchangeThread::SetUpSockets() {
  net::Startup();
  const TSocketCalls& calls = FConfig.Sockets;
  const net::SocketHandle mainSocket = calls.Open();
  if (mainSocket == net::kInvalidSocket && !FConfig.OnBindFailure) {
    vcl::MessageBoxA(0, kPortErrorText, kErrorCaption, vcl::mbIconError);
  }
  const net::SocketHandle auxSocket = calls.Open();
  // Directed broadcasts are refused without this permission.
  calls.SetBroadcast(mainSocket);
  const bool mainBound = calls.Bind(mainSocket, TEndpoint{FConfig.BindAddress, FConfig.MainPort});
  const bool auxBound = calls.Bind(auxSocket, TEndpoint{FConfig.BindAddress, FConfig.AuxPort});
  // Only a bound socket is handed to the senders: a send on it before the
  // bind would give it a port of the system's choosing, and the bind to the
  // devices' port would then fail, leaving the link deaf for its lifetime.
  {
    std::lock_guard lock(FLock);
    FMainSocket = mainSocket;
    FAuxSocket = auxSocket;
  }
  if (FConfig.OnBindFailure) {
    for (const auto& [bound, port] :
         {std::pair{mainBound, FConfig.MainPort}, std::pair{auxBound, FConfig.AuxPort}}) {
      if (!bound) {
        FConfig.OnBindFailure(port);
      }
    }
  } else if (!mainBound) {
    vcl::MessageBoxA(0, kPortErrorText, kErrorCaption, vcl::mbOk);
  }
  calls.SetNonBlocking(auxSocket);
  // Before the default destination is known, so no send can come before the
  // broadcast addresses are.
  KeepInterfaceAddresses(Interfaces(mainSocket));
  const std::optional<std::uint32_t> device = ParseInetAddr(FConfig.DefaultDeviceAddress);
  std::lock_guard lock(FLock);
  if (device) {
    FDeviceAddr = TEndpoint{*device, FConfig.MainPort};
  }
}

void TDataExchangeThread::SendProbeBurst() {
  // The worker is the only writer of FDeviceAddr, so it reads it without the lock.
  if (FDeviceAddr) {
    SendDatagram(FMainSocket, kProbeText.data(), kProbeText.size(), *FDeviceAddr);
  }
  Broadcast(kProbeText.data(), static_cast<std::int32_t>(kProbeText.size()), FConfig.MainPort);
  Broadcast(kScoreboardCheckText.data(), static_cast<std::int32_t>(kScoreboardCheckText.size()),
            FConfig.SecondDevicePort);
}

// The interface list is kept fresh by every Broadcast, so the probes keep it.
bool TDataExchangeThread::IsDeviceAddress(std::uint32_t address) {
  std::lock_guard lock(FLock);
  return IsUnicastDestination(address, FInterfaceAddresses);
}

void TDataExchangeThread::Execute() {
  SetUpSockets();
  // One datagram at a time plus the zero byte that ends it as a text.
  std::vector<std::uint8_t> buffer(kMaxDatagramSize + 1);
  SendProbeBurst();
  // None yet: the first pass sends a second burst at once.
  std::optional<std::int64_t> lastProbe;
  while (true) {
    const std::int64_t now = vcl::Clock().MonotonicSeconds();
    if (!lastProbe || now - *lastProbe >= kProbeIntervalSeconds) {
      lastProbe = now;
      SendProbeBurst();
    }
    const net::TReadable readable = AwaitDatagrams(FMainSocket, FAuxSocket, *lastProbe);
    // The main socket blocks: it is read only once a datagram waits. The
    // auxiliary socket does not, so it and the end are looked at on every pass.
    if (readable.First) {
      ReceiveOnMainSocket(buffer.data());
    }
    ReceiveOnAuxSocket(buffer.data());
    if (Terminated()) {
      break;
    }
  }
  CloseSockets();
  net::Cleanup();
}

long TDataExchangeThread::ReceiveDatagram(net::SocketHandle socket, std::uint8_t* buffer,
                                          TEndpoint& sender) {
  const long count = FConfig.Sockets.ReceiveFrom(socket, buffer, kMaxDatagramSize, sender);
  if (count > 0) {
    FLastArrival.store(vcl::Clock().Microseconds(), std::memory_order_release);
  }
  TraceReceived(buffer, count, sender);
  return count;
}

std::int64_t TDataExchangeThread::LastArrivalMicroseconds() const {
  return FLastArrival.load(std::memory_order_acquire);
}

void TDataExchangeThread::ReceiveOnMainSocket(std::uint8_t* buffer) {
  TEndpoint sender;
  const long count = ReceiveDatagram(FMainSocket, buffer, sender);
  if (count <= 0) {
    return;
  }
  buffer[count] = 0;
  HandleMainDatagram(buffer, static_cast<std::size_t>(count), sender);
}

void TDataExchangeThread::HandleMainDatagram(const std::uint8_t* datagram, std::size_t length,
                                             const TEndpoint& sender) {
  const std::string_view text(reinterpret_cast<const char*>(datagram), length);
  if (const std::optional<GpsCalibNumbers> numbers = ParseGpsCalib(text)) {
    PostToWindow(WM_GPS_CALIB, static_cast<std::uint32_t>(numbers->First), numbers->Second);
    return;
  }
  if (IsRepeaterText(text)) {
    PostStateToWindow(kRepeaterStateWord, sender.Address);
  }
  if (IsScoreboardText(text)) {
    if (FConfig.OnScoreboardText) {
      FConfig.OnScoreboardText(sender.Address, std::string_view(text.data()));
    } else {
      WriteDebugOutput(text.data());
    }
  }
  TScanSink sink(*this, sender, FConfig.MainPort);
  ScanMainDatagram(datagram, length, sink);
}

void TDataExchangeThread::ReceiveOnAuxSocket(std::uint8_t* buffer) {
  TEndpoint sender;
  const long count = ReceiveDatagram(FAuxSocket, buffer, sender);
  if (count <= 0) {
    return;
  }
  TScanSink sink(*this, sender, FConfig.SecondDevicePort);
  ScanAuxDatagram(buffer, static_cast<std::size_t>(count), sink);
}

void TDataExchangeThread::HandleDeviceFrame(const std::uint8_t* frame, const TEndpoint& device) {
  {
    std::lock_guard lock(FLock);
    FDeviceAddr = device;
  }
  FCurrentFrame = frame;
  Synchronize([this] { DeliverFrame(); });
}

void TDataExchangeThread::DeliverFrame() {
  // The main thread is the only writer of FProcessor.
  if (FProcessor == nullptr) {
    return;
  }
  TEndpoint device;
  {
    std::lock_guard lock(FLock);
    // Set by the frame being delivered.
    device = *FDeviceAddr;
  }
  if (FConfig.OnDeviceFrame) {
    FConfig.OnDeviceFrame(device);
  }
  FProcessor->ProcessFrame(FCurrentFrame, device.Address);
}

void TDataExchangeThread::HandleClockRecord(const std::uint8_t* record, const TEndpoint& sender,
                                            bool& answerAsked) {
  if (ClockRecordAnnouncesConsole(record)) {
    PostStateToWindow(kConsoleStateWord, sender.Address);
  }
  // A console asks once a datagram; a datagram that asks more is no console's,
  // and its sender address may be forged to make us flood someone else.
  if (ClockRecordWantsAnswer(record) && !std::exchange(answerAsked, true) &&
      IsDeviceAddress(sender.Address) &&
      FAnswerLimit.Allow(sender.Address, vcl::Clock().Milliseconds())) {
    ClockRecord answer = MakeClockAnswerBody(vcl::Clock().UtcMicroseconds());
    SendClockRecord(answer, sender);
  }
}

void TDataExchangeThread::SendClockRecord(ClockRecord& record, const TEndpoint& asker) {
  SealClockRecord(record);
  SendDataTo(asker, record.data(), static_cast<std::int32_t>(record.size()));
}

std::optional<vcl::HWND> TDataExchangeThread::Window() {
  std::lock_guard lock(FLock);
  if (FProcessor == nullptr) {
    return std::nullopt;
  }
  return FProcessor->FWindow;
}

void TDataExchangeThread::PostToWindow(unsigned message, std::uintptr_t wparam,
                                       std::intptr_t lparam) {
  if (const std::optional<vcl::HWND> window = Window()) {
    vcl::PostMessageA(*window, message, wparam, lparam);
  }
}

void TDataExchangeThread::PostStateToWindow(std::uint16_t stateWord, std::uint32_t address) {
  if (const std::optional<vcl::HWND> window = Window()) {
    vcl::PostLatestMessage(*window, WM_DEVICE_REPORT, MakeReportWParam(REPORT_STATE, stateWord),
                           static_cast<std::intptr_t>(address));
  }
}

void TDataExchangeThread::CloseSockets() {
  net::SocketHandle mainSocket;
  net::SocketHandle auxSocket;
  {
    std::lock_guard lock(FLock);
    mainSocket = FMainSocket;
    auxSocket = FAuxSocket;
    FMainSocket = net::kInvalidSocket;
    FAuxSocket = net::kInvalidSocket;
  }
  FConfig.Sockets.Close(mainSocket);
  FConfig.Sockets.Close(auxSocket);
}

}  // namespace zarvik
