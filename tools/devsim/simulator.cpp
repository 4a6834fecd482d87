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
  std::uint64_t seed = options.seed;
  for (const TDeviceConfig& config : options.devices) {
    // Each device draws its own sequence, so adding a device changes no other's faults.
    FSlots.push_back({std::make_unique<TDevice>(config, options.settings, log),
                      TFaultShaper(config.faults, seed++)});
  }
}

TSimulator::~TSimulator() {
  for (TSlot& slot : FSlots) {
    net::Close(slot.socket);
    net::Close(slot.answerSocket);
  }
  for (TBroadcastListener& listener : FListeners) {
    net::Close(listener.socket);
  }
}

bool TSimulator::Open(std::string& error) {
  for (TSlot& slot : FSlots) {
    const TDeviceConfig& config = slot.device->Config();
    const std::uint16_t port = slot.device->ListenPort();
    const TEndpoint local{config.address, port};
    slot.socket = OpenBound(local);
    if (slot.socket == net::kInvalidSocket) {
      error = "cannot bind " + FormatEndpoint(local) +
              " (is the address configured here, and the port free?)";
      return false;
    }
    if (config.faults.answerFrom) {
      const TEndpoint answerFrom{*config.faults.answerFrom, port};
      slot.answerSocket = OpenBound(answerFrom);
      if (slot.answerSocket == net::kInvalidSocket) {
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
  auto interfaces = net::ListInterfaces(FSlots.front().socket);
  for (const TSlot& slot : FSlots) {
    const std::uint32_t address = slot.device->Config().address;
    const std::uint16_t port = slot.device->ListenPort();
    for (const net::TInterfaceInfo& info : interfaces) {
      if (!info.ipv4 || !info.up || !info.broadcast || info.address != address) {
        continue;
      }
      const TEndpoint broadcast{address | ~info.netmask, port};
      bool known = std::any_of(FListeners.begin(), FListeners.end(),
                               [&](const auto& listener) { return listener.local == broadcast; });
      if (known) {
        continue;
      }
      net::SocketHandle socket = OpenBound(broadcast);
      if (socket == net::kInvalidSocket) {
        error = "cannot bind broadcast " + FormatEndpoint(broadcast);
        return false;
      }
      FListeners.push_back({broadcast, info.netmask, socket});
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
    sources.push_back({FSlots[i].socket, {i}});
    if (FSlots[i].answerSocket != net::kInvalidSocket) {
      sources.push_back({FSlots[i].answerSocket, {i}});
    }
  }
  for (const TBroadcastListener& listener : FListeners) {
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
      const TDevice& device = *FSlots[i].device;
      if (device.ListenPort() == listener.local.port &&
          (device.Config().address & listener.netmask) ==
              (listener.local.address & listener.netmask)) {
        slots.push_back(i);
      }
    }
    sources.push_back({listener.socket, std::move(slots)});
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
    slot.device->LogFinalState();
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
  for (std::size_t slot : slots) {
    Deliver(slot, datagram, peer);
  }
}

void TSimulator::Deliver(std::size_t slot, std::span<const std::uint8_t> datagram, TEndpoint peer) {
  TSlot& target = FSlots[slot];
  if (!target.shaper.AcceptIncoming()) {
    TLogRecord record = DatagramRecord("drop-in", slot, peer, datagram);
    record.Add("reason", target.shaper.Silent() ? "silent" : "fault");
    FLog.Write(record);
    return;
  }
  FLog.Write(DatagramRecord("recv", slot, peer, datagram));
  Send(slot, target.device->Receive(datagram, peer, Now()));
}

void TSimulator::Send(std::size_t slot, std::vector<TOutgoing> outgoing) {
  const std::int64_t now = Now().monotonicMilliseconds;
  for (TOutgoing& out : outgoing) {
    TSendDelays copies = FSlots[slot].shaper.ShapeOutgoing();
    if (copies.empty()) {
      TLogRecord record = DatagramRecord("drop-out", slot, out.to, out.bytes);
      record.Add("reason", FSlots[slot].shaper.Silent() ? "silent" : "fault");
      FLog.Write(record);
    }
    for (unsigned delay : copies) {
      TPending pending{slot, out.bytes, out.to};
      if (delay + out.delayMilliseconds == 0) {
        Transmit(pending);
      } else {
        FPending.emplace(now + delay + out.delayMilliseconds, std::move(pending));
      }
    }
  }
}

void TSimulator::Transmit(const TPending& pending) {
  const TSlot& slot = FSlots[pending.slot];
  net::SocketHandle socket =
      slot.answerSocket != net::kInvalidSocket ? slot.answerSocket : slot.socket;
  long sent = net::SendTo(socket, pending.bytes.data(), pending.bytes.size(), pending.to);
  TLogRecord record = DatagramRecord("send", pending.slot, pending.to, pending.bytes);
  if (sent < 0) {
    record.Add("failed", true);
  }
  FLog.Write(record);
}

void TSimulator::RunDue() {
  const TClock now = Now();
  while (!FPending.empty() && FPending.begin()->first <= now.monotonicMilliseconds) {
    TPending pending = std::move(FPending.begin()->second);
    FPending.erase(FPending.begin());
    Transmit(pending);
  }
  for (std::size_t i = 0; i < FSlots.size(); ++i) {
    if (FSlots[i].device->NextTickMilliseconds() <= now.monotonicMilliseconds) {
      Send(i, FSlots[i].device->Tick(now));
    }
  }
}

int TSimulator::PollTimeoutMilliseconds() const {
  std::int64_t next = Now().monotonicMilliseconds + 1000;
  if (!FPending.empty()) {
    next = std::min(next, FPending.begin()->first);
  }
  for (const TSlot& slot : FSlots) {
    next = std::min(next, slot.device->NextTickMilliseconds());
  }
  return static_cast<int>(std::max<std::int64_t>(0, next - Now().monotonicMilliseconds));
}

TLogRecord TSimulator::DatagramRecord(std::string_view event, std::size_t slot, TEndpoint peer,
                                      std::span<const std::uint8_t> datagram) const {
  const TDeviceConfig& config = FSlots[slot].device->Config();
  TLogRecord record(event);
  record.Add("device", FormatInetAddr(config.address))
      .Add("kind", KindName(config.kind))
      .Add("peer", FormatEndpoint(peer))
      .Add("length", static_cast<std::int64_t>(datagram.size()));
  DescribeDatagram(record, datagram);
  return record;
}

}  // namespace zarvik::devsim
