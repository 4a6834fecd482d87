// What the device monitor keeps for the whole process: the devices heard on the
// network and the flag that tells the block transfer the link went silent.
#pragma once

#include <array>
#include <cstdint>

#include "vcl/system.h"

struct TDeviceSlot {
  std::uint32_t Address;  // network order; 0: the slot is free
  std::int64_t LastSeen;  // seconds of the clock's Time(); 0 in a free slot
};

inline constexpr std::size_t kDeviceTableSize = 8;
extern std::array<TDeviceSlot, kDeviceTableSize> DeviceTable;

// Set to 1 by the link time-out; only the block transfer clears it.
extern std::int32_t LinkTimedOut;

void ClearDeviceTable();

// The status bar text and the device list label of a StateWord.
vcl::String StateText(std::uint16_t stateWord);
vcl::String StateLabel(std::uint16_t stateWord);
