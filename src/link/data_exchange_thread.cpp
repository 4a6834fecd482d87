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
#include "zarvik/link/window_messages.h"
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

TDataProcessor::TDataProcessor(TLinkListener& listener)
    : FListener(listener),
      FQueued(kMaxQueuedReports, WM_QUEUED_REPORTS),
      FGpsNumbers(kMaxQueuedGpsNumbers, WM_GPS_CALIB),
      FScoreboardTexts(kMaxQueuedScoreboardTexts, WM_QUEUED_SCOREBOARD_TEXTS),
      FPosts([this](vcl::TMessage& message) { Dispatch(message); }) {}

void TDataProcessor::ProcessFrame(const std::uint8_t* frame, const TEndpoint& device,
                                  std::int64_t arrival) {
  if (const std::optional<std::uint32_t> wparam = ReportForFrame(frame)) {
    FListener.DeviceReported({ReportKind(*wparam), ReportValue(*wparam), device, arrival});
  }
}

void TDataProcessor::QueueFrame(const std::uint8_t* frame, const TEndpoint& device,
                                std::int64_t arrival) {
  const std::optional<std::uint32_t> wparam = ReportForFrame(frame);
  if (!wparam) {
    return;
  }
  FQueued.Add({ReportKind(*wparam), ReportValue(*wparam), device, arrival}, FPosts.Handle());
}

void TDataProcessor::QueueGpsNumbers(std::int32_t first, std::int32_t second,
                                     std::uint32_t sender) {
  FGpsNumbers.Add({first, second, sender}, FPosts.Handle());
}

void TDataProcessor::QueueScoreboardText(std::uint32_t sender, std::string_view text) {
  FScoreboardTexts.Add({sender, std::string(text)}, FPosts.Handle());
}

// A heard state's sender stands for its device at the main port.
void TDataProcessor::Dispatch(const vcl::TMessage& message) {
  if (message.Msg == WM_DEVICE_REPORT) {
    FListener.DeviceReported(
        {ReportKind(message.WParam), ReportValue(message.WParam),
         TEndpoint{TIpv4Address(static_cast<std::uint32_t>(message.LParam)), kMainPort}});
  } else if (message.Msg == WM_GPS_CALIB) {
    for (const TGpsNumbers& numbers : FGpsNumbers.Take()) {
      FListener.GpsNumbersReported(numbers.First, numbers.Second, numbers.Sender);
    }
  } else if (message.Msg == WM_QUEUED_REPORTS) {
    for (const TDeviceReport& report : FQueued.Take()) {
      FListener.DeviceReported(report);
    }
  } else if (message.Msg == WM_QUEUED_SCOREBOARD_TEXTS) {
    for (const TScoreboardText& text : FScoreboardTexts.Take()) {
      FListener.ScoreboardTextReported(text.Sender, text.Text);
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
    FThread.HandleClockRecord(record, FSender);
  }

 private:
  TDataExchangeThread& FThread;
  TEndpoint FSender;
  std::uint16_t FDevicePort;
};

TDataExchangeThread::TDataExchangeThread(bool CreateSuspended, TLinkConfig config)
    : vcl::TThread(CreateSuspended), FConfig(std::move(config)) {}

TDataExchangeThread::~TDataExchangeThread() = default;

void TDataExchangeThread::SetProcessor(TDataProcessor* processor) {
  std::lock_guard lock(FLock);
  FProcessor = processor;
}

void TDataExchangeThread::SetTarget(vcl::String text) {
  FDestinations.SetTarget(std::move(text));
  FDestinations.KeepInterfaces(Interfaces(MainSocket()));
}

net::SocketHandle TDataExchangeThread::MainSocket() {
  std::lock_guard lock(FLock);
  return FMainSocket;
}

std::optional<TEndpoint> TDataExchangeThread::CurrentDestination() {
  return FDestinations.UnicastDestination();
}

bool TDataExchangeThread::SendCommand(std::array<std::uint8_t, 20> frame) {
  return SendData(frame);
}

// A text that is no unicast address sends nothing, although the socket may broadcast.
bool TDataExchangeThread::SendData(std::span<const std::uint8_t> datagram) {
  const net::SocketHandle socket = MainSocket();
  const std::optional<TEndpoint> destination = FDestinations.UnicastDestination();
  return destination && SendDatagram(socket, datagram, *destination);
}

bool TDataExchangeThread::SendDataTo(const TEndpoint& destination,
                                     std::span<const std::uint8_t> datagram) {
  const net::SocketHandle socket = MainSocket();
  return FDestinations.IsUnicast(destination.Address.NetworkOrder()) &&
         SendDatagram(socket, datagram, destination);
}

bool TDataExchangeThread::SendDatagram(net::SocketHandle socket,
                                       std::span<const std::uint8_t> datagram,
                                       const TEndpoint& to) {
  const bool sent = FConfig.Sockets.SendTo(socket, datagram.data(), datagram.size(), to) >= 0;
  if (FConfig.OnDatagram) {
    FConfig.OnDatagram(TDatagramTrace{true, !sent, to, datagram.data(), datagram.size()});
  }
  return sent;
}

void TDataExchangeThread::TraceReceived(const void* data, long length, const TEndpoint& sender) {
  if (FConfig.OnDatagram && length > 0) {
    FConfig.OnDatagram(
        TDatagramTrace{false, false, sender, data, static_cast<std::size_t>(length)});
  }
}

void TDataExchangeThread::Broadcast(std::span<const std::uint8_t> datagram, std::uint16_t port) {
  const net::SocketHandle socket = MainSocket();
  const std::vector<net::TInterfaceInfo> interfaces = Interfaces(socket);
  FDestinations.KeepInterfaces(interfaces);
  for (const net::TInterfaceInfo& entry : interfaces) {
    if (entry.Ipv4 && entry.Up && entry.Broadcast && IsChosen(entry)) {
      SendDatagram(socket, datagram, TEndpoint{TIpv4Address(entry.Address | ~entry.Netmask), port});
    }
  }
}

std::vector<net::TInterfaceInfo> TDataExchangeThread::Interfaces(net::SocketHandle socket) const {
  return FConfig.Sockets.ListInterfaces(socket);
}

bool TDataExchangeThread::IsChosen(const net::TInterfaceInfo& entry) const {
  const std::vector<std::uint32_t>& chosen = FConfig.ChosenInterfaces;
  return chosen.empty() || std::find(chosen.begin(), chosen.end(), entry.Address) != chosen.end();
}

bool TDataExchangeThread::InChosenSubnet(std::uint32_t address,
                                         const std::vector<net::TInterfaceInfo>& all) const {
  return std::any_of(all.begin(), all.end(), [&](const net::TInterfaceInfo& entry) {
    return entry.Ipv4 && IsChosen(entry) &&
           (entry.Address & entry.Netmask) == (address & entry.Netmask);
  });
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
  const bool mainBound =
      calls.Bind(mainSocket, TEndpoint{TIpv4Address(FConfig.BindAddress), FConfig.MainPort});
  const bool auxBound =
      calls.Bind(auxSocket, TEndpoint{TIpv4Address(FConfig.BindAddress), FConfig.AuxPort});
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
  FDestinations.KeepInterfaces(Interfaces(mainSocket));
  if (const std::optional<std::uint32_t> device = ParseInetAddr(FConfig.DefaultDeviceAddress)) {
    FDestinations.SetDeviceAddr(TEndpoint{TIpv4Address(*device), FConfig.MainPort});
  }
}

void TDataExchangeThread::SendProbes() {
  const net::SocketHandle socket = MainSocket();
  const std::optional<TEndpoint> device = FDestinations.DeviceAddr();
  if (device && (FConfig.ChosenInterfaces.empty() ||
                 InChosenSubnet(device->Address.NetworkOrder(), Interfaces(socket)))) {
    SendDatagram(socket, TextBytes(kProbeText), *device);
  }
  // Each also renews the interfaces, so the time answers see them current.
  Broadcast(TextBytes(kProbeText), FConfig.MainPort);
  Broadcast(TextBytes(kScoreboardCheckText), FConfig.SecondDevicePort);
}

void TDataExchangeThread::Execute() {
  SetUpSockets();
  // One datagram at a time plus the zero byte that ends it as a text.
  std::vector<std::uint8_t> buffer(kMaxDatagramSize + 1);
  SendProbes();
  // None yet: the first pass sends a second burst at once.
  std::optional<std::int64_t> lastProbe;
  while (true) {
    const std::int64_t now = vcl::Clock().MonotonicSeconds();
    if (!lastProbe || now - *lastProbe >= kProbeIntervalSeconds) {
      lastProbe = now;
      SendProbes();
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
    QueueGpsNumbers(numbers->First, numbers->Second, sender.Address.NetworkOrder());
    return;
  }
  if (IsRepeaterText(text)) {
    PostStateToWindow(kRepeaterStateWord, sender.Address.NetworkOrder());
  }
  if (IsScoreboardText(text)) {
    if (FConfig.LogScoreboardTexts) {
      WriteDebugOutput(text.data());
    }
    QueueScoreboardText(sender.Address.NetworkOrder(), std::string_view(text.data()));
  }
  FClockResponder.NewDatagram();
  TScanSink sink(*this, sender, FConfig.MainPort);
  ScanMainDatagram(datagram, length, sink);
}

void TDataExchangeThread::ReceiveOnAuxSocket(std::uint8_t* buffer) {
  TEndpoint sender;
  const long count = ReceiveDatagram(FAuxSocket, buffer, sender);
  if (count <= 0) {
    return;
  }
  FClockResponder.NewDatagram();
  TScanSink sink(*this, sender, FConfig.SecondDevicePort);
  ScanAuxDatagram(buffer, static_cast<std::size_t>(count), sink);
}

void TDataExchangeThread::HandleDeviceFrame(const std::uint8_t* frame, const TEndpoint& device) {
  FDestinations.SetDeviceAddr(device);
  if (FConfig.QueueReports) {
    // Held so that the processor cannot be freed meanwhile.
    std::lock_guard lock(FLock);
    if (FProcessor != nullptr) {
      // The worker is the only writer of the arrival: this datagram's.
      FProcessor->QueueFrame(frame, device, LastArrivalMicroseconds());
    }
    return;
  }
  FCurrentFrame = frame;
  FCurrentDevice = device;
  Synchronize([this] { DeliverFrame(); });
}

// One hop: the worker waits while the listener takes the report.
void TDataExchangeThread::DeliverFrame() {
  // The main thread is the only writer of FProcessor.
  if (FProcessor != nullptr) {
    FProcessor->ProcessFrame(FCurrentFrame, FCurrentDevice, LastArrivalMicroseconds());
  }
}

void TDataExchangeThread::HandleClockRecord(const std::uint8_t* record, const TEndpoint& sender) {
  if (ClockRecordAnnouncesConsole(record)) {
    PostStateToWindow(kConsoleStateWord, sender.Address.NetworkOrder());
  }
  if (const std::optional<ClockRecord> answer =
          FClockResponder.Answer(record, sender.Address.NetworkOrder(), vcl::Clock().Milliseconds(),
                                 vcl::Clock().UtcMicroseconds())) {
    SendClockRecord(*answer, sender);
  }
}

void TDataExchangeThread::SendClockRecord(const ClockRecord& record, const TEndpoint& asker) {
  SendDataTo(asker, record);
}

std::optional<vcl::HWND> TDataExchangeThread::Window() {
  std::lock_guard lock(FLock);
  if (FProcessor == nullptr) {
    return std::nullopt;
  }
  return FProcessor->Handle();
}

void TDataExchangeThread::QueueGpsNumbers(std::int32_t first, std::int32_t second,
                                          std::uint32_t sender) {
  // Held so that the processor cannot be freed meanwhile.
  std::lock_guard lock(FLock);
  if (FProcessor != nullptr) {
    FProcessor->QueueGpsNumbers(first, second, sender);
  }
}

void TDataExchangeThread::QueueScoreboardText(std::uint32_t sender, std::string_view text) {
  std::lock_guard lock(FLock);
  if (FProcessor != nullptr) {
    FProcessor->QueueScoreboardText(sender, text);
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
