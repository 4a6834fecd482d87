// The update engine's world, faked for driving it event by event on a driven
// microsecond clock: a port that records every send and the one wake asked
// for, and devices behind it that hear those sends and answer as real ones do.
// No sockets, no sleeps. Each test file has its own copy (rows print by ADL).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "zarvik/protocol/image.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {
namespace {

constexpr std::int64_t kMillisecond = 1'000;
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kStart = 1'000 * kSecond;
constexpr std::uint16_t kUpdateMode = 0x8000;
constexpr std::uint16_t kWorkingMode = 0x0001;
const std::string kConsoleBootText("CONSOLE BOOT\0", 13);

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

[[maybe_unused]] std::vector<std::uint8_t> PatternImage() {
  std::vector<std::uint8_t> image(kMaxImageSize);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
  }
  return image;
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
    Sent.push_back({TEndpoint{0, port}, {datagram.begin(), datagram.end()}, Clock, true});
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

// A device on the network: it reports its state every second from 0.5 s on
// (a quiet one only when asked), answers its kind's probe with its state,
// enters update mode on its boot request (a scoreboard on its boot text,
// wherever it comes from), acknowledges the erase, stores and answers blocks
// in update mode, and leaves it on CMD_RESET, deaf and silent for a while
// as it restarts; its answers come 10 ms after.
struct TFakeDevice {
  TEndpoint Endpoint;
  bool Scoreboard = false;
  std::string BootText;  // a scoreboard's
  bool InUpdateMode = false;
  bool AcknowledgesErase = true;
  bool AnswersBlocks = true;
  bool Restarts = true;
  bool Quiet = false;
  std::int64_t RestartMicroseconds = 300 * kMillisecond;
  std::int64_t DeafUntil = 0;
  // It restarts by itself on receiving the block at this offset.
  std::optional<std::uint32_t> RestartsAtBlock;
  bool BootArmed = false;
  std::int64_t NextReport = kStart + 500 * kMillisecond;
  std::vector<std::uint8_t> Stored;

  bool Holds(std::span<const std::uint8_t> image) const {
    return Stored.size() >= image.size() && std::equal(image.begin(), image.end(), Stored.begin());
  }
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
      const auto earlier = [&next](std::int64_t at) {
        if (!next || at < *next) {
          next = at;
        }
      };
      for (const TFakeDevice& device : Devices) {
        if (!device.Quiet) {
          earlier(device.NextReport);
        }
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
      const auto reporting = std::find_if(Devices.begin(), Devices.end(), [&](const auto& device) {
        return !device.Quiet && device.NextReport == *next;
      });
      if (reporting != Devices.end()) {
        reporting->NextReport += kSecond;
        if (FPort.Clock >= reporting->DeafUntil) {
          driven.Report({REPORT_STATE, reporting->InUpdateMode ? kUpdateMode : kWorkingMode,
                         reporting->Endpoint, FPort.Clock});
        }
        continue;
      }
      driven.Tick();
    }
    FAIL() << "the update did not settle";
  }

  std::deque<TFakeDevice> Devices;

 private:
  void DeliverSends() {
    for (; FDelivered < FPort.Sent.size(); ++FDelivered) {
      const TDatagram& datagram = FPort.Sent[FDelivered];
      for (TFakeDevice& device : Devices) {
        const bool reaches = datagram.Broadcast ? datagram.To.Port == device.Endpoint.Port
                                                : datagram.To.Address == device.Endpoint.Address;
        if (reaches) {
          Receive(device, datagram);
        }
      }
    }
  }

  void Receive(TFakeDevice& device, const TDatagram& datagram) {
    if (datagram.At < device.DeafUntil) {
      return;
    }
    const std::string name = Describe(datagram.Bytes);
    const std::int64_t answerAt = datagram.At + 10 * kMillisecond;
    const std::string text(datagram.Bytes.begin(), datagram.Bytes.end());
    if (text == (device.Scoreboard ? kScoreboardCheckText : kProbeText)) {
      FPending.emplace(answerAt,
                       TDeviceReport{REPORT_STATE, device.InUpdateMode ? kUpdateMode : kWorkingMode,
                                     device.Endpoint, answerAt});
    } else if (name == "ENTER_BOOT") {
      device.BootArmed = true;
    } else if (name == "TEXT") {
      if (device.Scoreboard ? text == device.BootText : device.BootArmed) {
        device.InUpdateMode = true;
      }
      device.BootArmed = false;
    } else if (name == "ERASE") {
      if (device.InUpdateMode && device.AcknowledgesErase) {
        Answer(answerAt, REPORT_ERASED, device);
      }
    } else if (name == "RESET") {
      if (device.Restarts) {
        device.InUpdateMode = false;
        device.DeafUntil = datagram.At + device.RestartMicroseconds;
      }
    } else if (datagram.Bytes.size() == kBlockFrameSize && device.InUpdateMode) {
      ReceiveBlock(device, datagram.Bytes);
      if (device.InUpdateMode && device.AnswersBlocks) {
        Answer(answerAt, REPORT_BLOCK_RESULT, device);
      }
    }
  }

  void ReceiveBlock(TFakeDevice& device, const std::vector<std::uint8_t>& block) {
    const std::uint32_t offset = ReadLe32(&block[2]);
    const std::uint32_t length = ReadLe32(&block[6]);
    if (device.Stored.size() < offset + length) {
      device.Stored.resize(offset + length);
    }
    std::copy(block.begin() + 10, block.begin() + 10 + length, device.Stored.begin() + offset);
    if (device.RestartsAtBlock == offset) {
      device.InUpdateMode = false;
    }
  }

  void Answer(std::int64_t at, std::uint16_t kind, const TFakeDevice& device) {
    FPending.emplace(at, TDeviceReport{kind, 0, device.Endpoint, at});
  }

  TFakePort& FPort;
  std::multimap<std::int64_t, TDeviceReport> FPending;
  std::size_t FDelivered = 0;
};

}  // namespace
}  // namespace zarvik::update
