// The update engine's world, faked for driving it event by event on a driven
// microsecond clock: a port that records every send and the one wake asked
// for, and behind it the simulator's own device model, which hears those sends
// and answers, with its faults, as on the test LAN. No sockets, no sleeps.
// Each test file has its own copy (rows print by ADL).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "device.h"
#include "eventlog.h"
#include "faults.h"
#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/image.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {
namespace {

constexpr std::int64_t kMillisecond = 1'000;
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kStart = 1'000 * kSecond;
constexpr std::uint16_t kUpdateMode = 0x8000;
constexpr std::uint16_t kWorkingMode = 0x0001;
// What the devices expect before they enter update mode.
const TBootSettings kBootSettings{0x11111111, 0x22222222, "ab1234", "cd5678"};
const std::string kConsoleBootText = ConsoleBootDatagram(kBootSettings.ConsoleToken);
// Where the engine's datagrams come from, as the devices see it.
constexpr TEndpoint kHost{TIpv4Address(0x6442A8C0), kMainPort};  // 192.168.66.100

// The boot text of the scoreboards named `name`, of every one when empty.
[[maybe_unused]] std::string ScoreboardBootText(std::string_view name) {
  return ScoreboardBootDatagram(name, kBootSettings.ScoreboardToken).value();
}

// Table rows print as their names.
template <class TCase>
requires requires(const TCase& row) {
  row.Name;
}
void PrintTo(const TCase& row, std::ostream* out) {
  *out << row.Name;
}

struct TDatagram {
  TEndpoint To;  // for a broadcast, only the port
  std::vector<std::uint8_t> Bytes;
  std::int64_t At;
  bool Broadcast;
};

// What a datagram is: "ENTER_BOOT", "ERASE", "RESET", "BLOCK <offset>", "PROBE"
// (a decoder's or a scoreboard's) or "TEXT".
std::string Describe(const std::vector<std::uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  if (text == kProbeText || text == kScoreboardCheckText) {
    return "PROBE";
  }
  if (bytes.size() == kBlockFrameSize) {
    return "BLOCK " + std::to_string(ReadLe32(&bytes[2]));
  }
  if (bytes.size() == kCommandFrameSize && HasCommandFrameMarkers(bytes.data())) {
    switch (FrameCommand(bytes.data())) {
      case CMD_ENTER_BOOT:
        return "ENTER_BOOT";
      case CMD_ERASE:
        return "ERASE";
      case CMD_RESET:
        return "RESET";
      default:
        return "COMMAND " + std::to_string(FrameCommand(bytes.data()));
    }
  }
  return "TEXT";
}

// How much of the pattern image the tests flash.
constexpr std::int32_t kFlashedSize = 2500;

// What is flashed of it is a sealed image: a device restarts only into a good one.
[[maybe_unused]] std::vector<std::uint8_t> PatternImage() {
  std::vector<std::uint8_t> image(kMaxImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
  }
  SealImage(std::span(image).first(kFlashedSize));
  return image;
}

// The engine's settings for flashing `image`, asking the devices into update
// mode as they expect.
[[maybe_unused]] TUpdateSettings FlashSettings(std::span<const std::uint8_t> image) {
  TUpdateSettings settings;
  settings.EnterBoot = MakeEnterBootFrame(kBootSettings.GuardWord1, kBootSettings.GuardWord2);
  settings.ConsoleBootText = kConsoleBootText;
  settings.ImageBuffer = image;
  settings.ImageSize = kFlashedSize;
  return settings;
}

class TFakePort : public TUpdatePort {
 public:
  bool Send(const TEndpoint& to, std::span<const std::uint8_t> datagram) override {
    ++Attempts;
    if (RefuseFrom && Attempts > *RefuseFrom) {
      return false;
    }
    Sent.push_back({to, {datagram.begin(), datagram.end()}, Clock, false});
    return true;
  }
  std::string SendError() override { return "Network is unreachable"; }
  void Broadcast(std::span<const std::uint8_t> datagram, std::uint16_t port) override {
    Sent.push_back(
        {TEndpoint{TIpv4Address(), port}, {datagram.begin(), datagram.end()}, Clock, true});
  }
  std::int64_t Now() override { return Clock; }
  void WakeAt(std::optional<std::int64_t> at) override { Wake = at; }

  // What went out, in order; broadcasts marked.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const TDatagram& datagram : Sent) {
      names.push_back((datagram.Broadcast ? "BROADCAST " : "") + Describe(datagram.Bytes));
    }
    return names;
  }
  // When each unicast datagram named `name` went out, after kStart.
  std::vector<std::int64_t> TimesOf(const std::string& name) const {
    std::vector<std::int64_t> times;
    for (const TDatagram& datagram : Sent) {
      if (!datagram.Broadcast && Describe(datagram.Bytes) == name) {
        times.push_back(datagram.At - kStart);
      }
    }
    return times;
  }

  std::int64_t Clock = kStart;
  // The platform refuses every send after this many.
  std::optional<int> RefuseFrom;
  int Attempts = 0;
  std::vector<TDatagram> Sent;
  std::optional<std::int64_t> Wake;
};

// A device on the network: the simulator's model of its kind with the faults
// a test gives it. Its answers and reports leave 10 ms after their cause (and
// the model's own delays); it reports its state every second from 0.5 s on (a
// quiet one only when asked), and is deaf for 300 ms as it restarts. Set what
// it is before the first Simulate, which makes it.
class TFakeDevice {
 public:
  TEndpoint Endpoint;
  bool Scoreboard = false;
  std::string Name;  // a scoreboard's
  devsim::TFaults Faults;
  unsigned RestartMilliseconds = 300;
  bool StartsInUpdateMode = false;
  bool StartsErased = false;  // in update mode, erased, as the window's own erase leaves it
  // Datagrams lost on the way to it, every one, by their names (Describe).
  std::vector<std::string> LostOnTheWay;

  bool InUpdateMode() { return Model().Mode() == devsim::TDeviceMode::Update; }
  bool Holds(std::span<const std::uint8_t> image) {
    const std::vector<std::uint8_t>& stored = Model().Image().Image;
    return stored.size() >= image.size() && std::equal(image.begin(), image.end(), stored.begin());
  }

  devsim::TDevice& Model() {
    if (!FModel) {
      Make();
    }
    return *FModel;
  }
  devsim::TFaultShaper& Shaper() {
    Model();
    return *FShaper;
  }

 private:
  void Make() {
    FSettings.Boot = kBootSettings;
    FSettings.Host = kHost.Address;
    FSettings.BootMilliseconds = RestartMilliseconds;
    devsim::TDeviceConfig config;
    config.Kind = Scoreboard ? TDeviceKind::Scoreboard : TDeviceKind::Decoder;
    config.Address = Endpoint.Address.NetworkOrder();
    config.Name = Name;
    config.Faults = Faults;
    config.Faults.DelayMilliseconds += 10;
    FModel = std::make_unique<devsim::TDevice>(config, FSettings, FLog);
    FShaper =
        std::make_unique<devsim::TFaultShaper>(config.Faults, Endpoint.Address.NetworkOrder());
    if (StartsInUpdateMode || StartsErased) {
      EnterUpdateMode();
    }
    if (StartsErased) {
      Hear(MakeCommandFrame(CMD_ERASE));
    }
  }

  // As a run that stopped before its restart left it.
  void EnterUpdateMode() {
    if (Scoreboard) {
      const std::string text = ScoreboardBootText(Name);
      Hear({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } else {
      Hear(MakeEnterBootFrame(kBootSettings.GuardWord1, kBootSettings.GuardWord2));
      Hear({reinterpret_cast<const std::uint8_t*>(kConsoleBootText.data()),
            kConsoleBootText.size()});
    }
  }
  // Before the test's time begins; what it answers then is gone.
  void Hear(std::span<const std::uint8_t> datagram) {
    FModel->Receive(datagram, kHost, {kStart / kMillisecond - 1000, 0});
  }

  devsim::TSimSettings FSettings;
  devsim::TNullSink FLog;
  std::unique_ptr<devsim::TDevice> FModel;
  std::unique_ptr<devsim::TFaultShaper> FShaper;
};

// What the devices drive: the engine's next deadline, its tick, the way a
// report reaches it, and checks to make between events.
struct TDriven {
  std::function<std::optional<std::int64_t>()> Deadline;
  std::function<void()> Tick;
  std::function<void(const TDeviceReport&)> Report;
  std::function<void()> Check;
};

class TFakeLan {
 public:
  explicit TFakeLan(TFakePort& port) : FPort(port) {}

  TFakeDevice& Add(const TEndpoint& endpoint) {
    TFakeDevice& device = Devices.emplace_back();
    device.Endpoint = endpoint;
    return device;
  }

  // Runs the engine and the devices up to `until` after kStart, or until
  // `stop` holds; the engine is ticked only at its deadline.
  void Simulate(const TDriven& driven, std::int64_t until, const std::function<bool()>& stop) {
    for (int events = 0; events < 1'000'000; ++events) {
      DeliverSends();
      if (driven.Check) {
        driven.Check();
      }
      if (stop && stop()) {
        return;
      }
      std::optional<std::int64_t> next = driven.Deadline();
      const auto earlier = [&next](std::optional<std::int64_t> at) {
        if (at && (!next || *at < *next)) {
          next = at;
        }
      };
      for (TFakeDevice& device : Devices) {
        earlier(NextTick(device));
      }
      if (!FPending.empty()) {
        earlier(FPending.begin()->first);
      }
      if (!next || *next > kStart + until) {
        FPort.Clock = std::max(FPort.Clock, kStart + until);
        return;
      }
      FPort.Clock = std::max(FPort.Clock, *next);
      if (!FPending.empty() && FPending.begin()->first == *next) {
        const TDeviceReport report = FPending.begin()->second;
        FPending.erase(FPending.begin());
        driven.Report(report);
        continue;
      }
      const auto ticking = std::find_if(Devices.begin(), Devices.end(),
                                        [&](auto& device) { return NextTick(device) == *next; });
      if (ticking != Devices.end()) {
        Send(*ticking, ticking->Model().Tick(ClockAt(FPort.Clock)), FPort.Clock);
        continue;
      }
      driven.Tick();
    }
    FAIL() << "the update did not settle";
  }

  std::deque<TFakeDevice> Devices;

 private:
  static devsim::TClock ClockAt(std::int64_t microseconds) {
    return {microseconds / kMillisecond, 0};
  }

  // Its first report leaves at 0.5 s.
  static std::optional<std::int64_t> NextTick(TFakeDevice& device) {
    const std::int64_t milliseconds = std::max(device.Model().NextTickMilliseconds(),
                                               (kStart + 490 * kMillisecond) / kMillisecond);
    if (milliseconds >= std::numeric_limits<std::int64_t>::max() / kMillisecond) {
      return std::nullopt;
    }
    return milliseconds * kMillisecond;
  }

  void DeliverSends() {
    for (; FDelivered < FPort.Sent.size(); ++FDelivered) {
      const TDatagram& datagram = FPort.Sent[FDelivered];
      for (TFakeDevice& device : Devices) {
        const std::uint16_t port = device.Model().ListenPort();
        const bool reaches = datagram.To.Port == port &&
                             (datagram.Broadcast || datagram.To.Address == device.Endpoint.Address);
        const bool lost = std::ranges::count(device.LostOnTheWay, Describe(datagram.Bytes)) > 0;
        if (reaches && !lost && device.Shaper().AcceptIncoming()) {
          Send(device, device.Model().Receive(datagram.Bytes, kHost, ClockAt(datagram.At)),
               datagram.At);
        }
      }
    }
  }

  // What the device sends, shaped by its faults; its frames reach the engine as reports.
  void Send(TFakeDevice& device, const std::vector<devsim::TOutgoing>& outgoing, std::int64_t at) {
    for (const devsim::TOutgoing& out : outgoing) {
      const devsim::TSendDelays copies = device.Shaper().ShapeOutgoing();
      if (out.Bytes.size() != kCommandFrameSize || !HasCommandFrameMarkers(out.Bytes.data())) {
        continue;
      }
      const std::optional<std::uint32_t> report = ReportForFrame(out.Bytes.data());
      const TEndpoint sender{
          TIpv4Address(device.Faults.AnswerFrom.value_or(device.Endpoint.Address.NetworkOrder())),
          device.Endpoint.Port};
      for (const unsigned delay : report ? copies : devsim::TSendDelays{}) {
        const std::int64_t arrival = at + (delay + out.DelayMilliseconds) * kMillisecond;
        FPending.emplace(arrival, TDeviceReport{ReportKind(report.value()),
                                                ReportValue(report.value()), sender, arrival});
      }
    }
  }

  TFakePort& FPort;
  std::multimap<std::int64_t, TDeviceReport> FPending;
  std::size_t FDelivered = 0;
};

}  // namespace
}  // namespace zarvik::update
