// The kinds of device on the network, as told from what they report and where,
// and what sets each apart: one row a kind, which every layer reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zarvik {

enum class TDeviceKind { Decoder, Console, Repeater, Scoreboard };

struct TDeviceKindFacts {
  TDeviceKind Kind;
  // The command line's, JSON's, the history's and the simulator's word.
  std::string_view Name;
  // The window's word, UTF-8.
  std::string_view Words;
  // Where a device of the kind listens for commands.
  std::uint16_t Port;
  // The updater flashes it.
  bool TakesImage;
  // It enters its update mode on a scoreboard's boot text, not on CMD_ENTER_BOOT,
  // and sends its frames to the host's auxiliary socket.
  bool BootsAsScoreboard;
};

const TDeviceKindFacts& FactsOf(TDeviceKind kind);
// Every kind's row, in the enum's order.
std::span<const TDeviceKindFacts> AllKinds();

// The kind that listens at `port` when that is not the main port, which
// several kinds share.
std::optional<TDeviceKind> KindAtOwnPort(std::uint16_t port);
// Consoles and repeaters tell themselves by their state; the others by the
// port they send from: a kind's own port, or a decoder's from any other.
TDeviceKind DeviceKindOf(std::uint16_t stateWord, std::uint16_t port);
// "decoder", "console", "repeater", "scoreboard".
std::string_view DeviceKindName(TDeviceKind kind);
std::optional<TDeviceKind> DeviceKindNamed(std::string_view name);
std::uint16_t DevicePort(TDeviceKind kind);

}  // namespace zarvik
