#include "simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace zarvik::devsim {

namespace {

// The steady clock drives the schedule, so setting the system time cannot stall or rush it; the
// system clock gives the time of day in microseconds.
TClock Now() {
  using namespace std::chrono;
  return {duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(),
          static_cast<std::uint64_t>(
              duration_cast<microseconds>(system_clock::now().time_since_epoch()).count())};
}

net::SocketHandle OpenBound(const TEndpoint& local) {
  net::SocketHandle socket = net::OpenUdp();
  if (socket != net::kInvalidSocket && net::Bind(socket, local)) {
    net::SetNonBlocking(socket);
    return socket;
  }
  net::Close(socket);
  return net::kInvalidSocket;
}

}  // namespace

TSimulator::TSimulator(const TOptions& options, TEventSink& log)
    : FOptions(options), FLog(log), FBuffer(kMaxDatagramSize) {
  std::uint64_t seed = options.Seed;
  for (const TDeviceConfig& config : options.Devices) {
    // Each device draws its own sequence, so adding a device changes no other's faults.
    FSlots.push_back({std::make_unique<TDevice>(config, options.Settings, log),
                      TFaultShaper(config.Faults, seed++)});
  }
}

TSimulator::~TSimulator() {
  for (TSlot& slot : FSlots) {
    net::Close(slot.Socket);
    net::Close(slot.AnswerSocket);
  }
  for (TBroadcastListener& listener : FListeners) {
    net::Close(listener.Socket);
  }
}

bool TSimulator::Open(std::string& error) {
  for (TSlot& slot : FSlots) {
    const TDeviceConfig& config = slot.Device->Config();
    const std::uint16_t port = slot.Device->ListenPort();
    const TEndpoint local{TIpv4Address(config.Address), port};
    slot.Socket = OpenBound(local);
    if (slot.Socket == net::kInvalidSocket) {
      error = "cannot bind " + FormatEndpoint(local) +
              " (is the address configured here, and the port free?)";
      return false;
    }
    if (config.Faults.AnswerFrom) {
      const TEndpoint answerFrom{TIpv4Address(*config.Faults.AnswerFrom), port};
      slot.AnswerSocket = OpenBound(answerFrom);
      if (slot.AnswerSocket == net::kInvalidSocket) {
        error = "cannot bind answer-from " + FormatEndpoint(answerFrom);
        return false;
      }
    }
  }
  return OpenBroadcastListeners(error);
}

// Directed broadcasts reach no socket bound to a unicast address, so each
// subnet with devices gets one listener per port on its broadcast address.
bool TSimulator::OpenBroadcastListeners(std::string& error) {
  if (FSlots.empty()) {
    return true;
  }
  auto interfaces = net::ListInterfaces(FSlots.front().Socket);
  for (const TSlot& slot : FSlots) {
    const std::uint32_t address = slot.Device->Config().Address;
    const std::uint16_t port = slot.Device->ListenPort();
    for (const net::TInterfaceInfo& info : interfaces) {
      if (!info.Ipv4 || !info.Up || !info.Broadcast || info.Address != address) {
        continue;
      }
      const TEndpoint broadcast{TIpv4Address(address | ~info.Netmask), port};
      bool known = std::any_of(FListeners.begin(), FListeners.end(),
                               [&](const auto& listener) { return listener.Local == broadcast; });
      if (known) {
        continue;
      }
      net::SocketHandle socket = OpenBound(broadcast);
      if (socket == net::kInvalidSocket) {
        error = "cannot bind broadcast " + FormatEndpoint(broadcast);
        return false;
      }
      FListeners.push_back({broadcast, info.Netmask, socket});
    }
  }
  return true;
}

int TSimulator::Run() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  // Which devices each socket feeds.
  std::vector<std::pair<net::SocketHandle, std::vector<std::size_t>>> sources;
  for (std::size_t i = 0; i < FSlots.size(); ++i) {
    sources.push_back({FSlots[i].Socket, {i}});
    if (FSlots[i].AnswerSocket != net::kInvalidSocket) {
      sources.push_back({FSlots[i].AnswerSocket, {i}});
    }
  }
  for (const TBroadcastListener& listener : FListeners) {
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
      const TDevice& device = *FSlots[i].Device;
      if (device.ListenPort() == listener.Local.Port &&
          (device.Config().Address & listener.Netmask) ==
              (listener.Local.Address.NetworkOrder() & listener.Netmask)) {
        slots.push_back(i);
      }
    }
    sources.push_back({listener.Socket, std::move(slots)});
  }

  std::vector<pollfd> polled{{signalFd, POLLIN, 0}};
  for (const auto& source : sources) {
    polled.push_back({static_cast<int>(source.first), POLLIN, 0});
  }
  TLogRecord ready("ready");
  ready.Add("devices", static_cast<std::int64_t>(FSlots.size()));
  FLog.Write(ready);
  std::fputs("zarvik-devsim: ready\n", stderr);

  bool running = true;
  while (running) {
    RunDue();
    if (poll(polled.data(), polled.size(), PollTimeoutMilliseconds()) < 0 && errno != EINTR) {
      break;
    }
    if (polled[0].revents & POLLIN) {
      running = false;
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents & POLLIN) {
        Receive(sources[i - 1].first, sources[i - 1].second);
      }
    }
  }
  for (TSlot& slot : FSlots) {
    slot.Device->LogFinalState();
  }
  close(signalFd);
  return 0;
}

void TSimulator::Receive(net::SocketHandle socket, const std::vector<std::size_t>& slots) {
  TEndpoint peer;
  long count = net::ReceiveFrom(socket, FBuffer.data(), FBuffer.size(), peer);
  if (count <= 0) {
    return;
  }
  std::span<const std::uint8_t> datagram(FBuffer.data(), static_cast<std::size_t>(count));
  // One clock for every device that hears it, so their delays keep their order;
  // what fell due before it leaves before anything it causes.
  const TClock now = Now();
  TransmitDue(now.MonotonicMilliseconds);
  for (std::size_t slot : slots) {
    Deliver(slot, datagram, peer, now);
  }
  if (!IsGpsCalibrationStart(datagram)) {
    return;
  }
  for (std::size_t slot = 0; slot < FSlots.size(); ++slot) {
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) {
      Send(slot, FSlots[slot].Device->HearGpsCalibrationElsewhere(peer, now),
           now.MonotonicMilliseconds);
    }
  }
}

void TSimulator::Deliver(std::size_t slot, std::span<const std::uint8_t> datagram, TEndpoint peer,
                         TClock now) {
  TSlot& target = FSlots[slot];
  if (!target.Shaper.AcceptIncoming()) {
    TLogRecord record = DatagramRecord("drop-in", slot, peer, datagram);
    record.Add("reason", target.Shaper.Silent() ? "silent" : "fault");
    FLog.Write(record);
    return;
  }
  FLog.Write(DatagramRecord("recv", slot, peer, datagram));
  Send(slot, target.Device->Receive(datagram, peer, now), now.MonotonicMilliseconds);
}

void TSimulator::Send(std::size_t slot, std::vector<TOutgoing> outgoing, std::int64_t now) {
  for (TOutgoing& out : outgoing) {
    TSendDelays copies = FSlots[slot].Shaper.ShapeOutgoing();
    if (copies.empty()) {
      TLogRecord record = DatagramRecord("drop-out", slot, out.To, out.Bytes);
      record.Add("reason", FSlots[slot].Shaper.Silent() ? "silent" : "fault");
      FLog.Write(record);
    }
    for (unsigned delay : copies) {
      TPending pending{slot, out.Bytes, out.To};
      if (delay + out.DelayMilliseconds == 0) {
        Transmit(pending);
      } else {
        FPending.emplace(now + delay + out.DelayMilliseconds, std::move(pending));
      }
    }
  }
}

void TSimulator::Transmit(const TPending& pending) {
  const TSlot& slot = FSlots[pending.Slot];
  net::SocketHandle socket =
      slot.AnswerSocket != net::kInvalidSocket ? slot.AnswerSocket : slot.Socket;
  long sent = net::SendTo(socket, pending.Bytes.data(), pending.Bytes.size(), pending.To);
  TLogRecord record = DatagramRecord("send", pending.Slot, pending.To, pending.Bytes);
  if (sent < 0) {
    record.Add("failed", true);
  }
  FLog.Write(record);
}

void TSimulator::TransmitDue(std::int64_t now) {
  while (!FPending.empty() && FPending.begin()->first <= now) {
    TPending pending = std::move(FPending.begin()->second);
    FPending.erase(FPending.begin());
    Transmit(pending);
  }
}

void TSimulator::RunDue() {
  const TClock now = Now();
  TransmitDue(now.MonotonicMilliseconds);
  for (std::size_t i = 0; i < FSlots.size(); ++i) {
    if (FSlots[i].Device->NextTickMilliseconds() <= now.MonotonicMilliseconds) {
      Send(i, FSlots[i].Device->Tick(now), now.MonotonicMilliseconds);
    }
  }
}

int TSimulator::PollTimeoutMilliseconds() const {
  // With nothing due sooner, the loop still wakes after a second.
  std::int64_t next = Now().MonotonicMilliseconds + 1000;
  if (!FPending.empty()) {
    next = std::min(next, FPending.begin()->first);
  }
  for (const TSlot& slot : FSlots) {
    next = std::min(next, slot.Device->NextTickMilliseconds());
  }
  // A deadline already past gives 0; a negative timeout would make poll wait without end.
  return static_cast<int>(std::max<std::int64_t>(0, next - Now().MonotonicMilliseconds));
}

// The peer is the sender of what came in and the receiver of what goes out.
TLogRecord TSimulator::DatagramRecord(std::string_view event, std::size_t slot, TEndpoint peer,
                                      std::span<const std::uint8_t> datagram) const {
  const TDeviceConfig& config = FSlots[slot].Device->Config();
  TLogRecord record(event);
  record.Add("device", FormatInetAddr(config.Address))
      .Add("kind", DeviceKindName(config.Kind))
      .Add("peer", FormatEndpoint(peer))
      .Add("length", static_cast<std::int64_t>(datagram.size()));
  DescribeDatagram(record, datagram);
  return record;
}

}  // namespace zarvik::devsim
