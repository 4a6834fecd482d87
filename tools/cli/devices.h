// What the tool says about a device it heard: its kind and its state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output.h"
#include "zarvik/protocol/ipv4_address.h"

namespace zarvik::cli {

struct TSighting {
  TIpv4Address Address;
  std::uint16_t StateWord = 0;
  // Its frames came in on the auxiliary socket: only scoreboards send there.
  bool SecondDevice = false;
};

// "decoder", "console", "repeater" or "scoreboard".
std::string_view DeviceKind(const TSighting& sighting);
// "working", "update mode", "console" or "repeater".
std::string_view DeviceState(std::uint16_t stateWord);
// The update-mode number, or -1 outside the update mode.
int UpdateModeNumberOf(std::uint16_t stateWord);
// The update-mode number as JSON: null outside the update mode.
TJson UpdateModeJson(std::uint16_t stateWord);
// "update mode 3" in the update mode, else the state.
std::string DescribeState(std::uint16_t stateWord);
// The name a scoreboard's text ("SCOREBOARD:Finish") gives, Windows-1251;
// nothing for one without a name, which answers "OK".
std::optional<std::string> ScoreboardName(std::string_view text);

}  // namespace zarvik::cli
