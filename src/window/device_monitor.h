// What the device monitor keeps: the devices heard on the network and the
// link time-out's flag.
#pragma once

#include <array>
#include <cstdint>

#include "vcl/system.h"

struct TDeviceSlot {
  std::uint32_t Address;  // network order; 0: the slot is free
  std::int64_t LastSeen;  // seconds of the clock's Time(); 0 in a free slot
};

inline constexpr std::size_t kDeviceTableSize = 8;

// Owned by the window; its handlers read and write the fields.
class TDeviceMonitor {
 public:
  std::array<TDeviceSlot, kDeviceTableSize> DeviceTable{};
  // Set to 1 by the link time-out, back to 0 when the window's transfer hears
  // its device. The transfer does not read it: the engine keeps a link
  // time-out of its own (transfer.h).
  std::int32_t LinkTimedOut = 0;

  void ClearDeviceTable();
  // The slot of `address`, or a free one for address 0; null when none is.
  TDeviceSlot* FindSlot(std::uint32_t address);
};

// The status bar text and the device list label of a StateWord.
vcl::String StateText(std::uint16_t stateWord);
vcl::String StateLabel(std::uint16_t stateWord);
