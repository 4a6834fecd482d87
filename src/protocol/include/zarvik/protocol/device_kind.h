// The kinds of device on the network, as told from what they report and where.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvik {

enum class TDeviceKind { Decoder, Console, Repeater, Scoreboard };

// Consoles and repeaters tell themselves by their state; of the others only
// scoreboards send to the auxiliary socket.
TDeviceKind DeviceKindOf(std::uint16_t stateWord, bool onScoreboardPort);
// "decoder", "console", "repeater", "scoreboard".
std::string_view DeviceKindName(TDeviceKind kind);
std::optional<TDeviceKind> DeviceKindNamed(std::string_view name);
// Where a device of the kind listens for commands.
std::uint16_t DevicePort(TDeviceKind kind);

}  // namespace zarvik
