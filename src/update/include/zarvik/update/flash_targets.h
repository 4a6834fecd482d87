// The devices a flash is given or finds, as the batch takes them.
#pragma once

#include <optional>
#include <string>

#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/ipv4_address.h"
#include "zarvik/update/device_update.h"

namespace zarvik::update {

// The target `text` names (an address, with the port when not the main one),
// read as the link reads it once aimed there: the link then watches that
// device. Nothing when the link reads no device.
std::optional<TUpdateTarget> AimedTarget(TDataExchangeThread& link, const std::string& text,
                                         TDeviceKind kind, std::string scoreboardBootText);

// How a device of `kind` at `address` is named and aimed at: at its kind's own
// port, which its address alone does not reach for a scoreboard.
std::string TargetAtOwnPort(TIpv4Address address, TDeviceKind kind);
// A device a scan heard, aimed at by TargetAtOwnPort; a scoreboard is asked into
// update mode by the name it told (Windows-1251), every scoreboard when it
// told none.
std::optional<TUpdateTarget> SightedTarget(TDataExchangeThread& link, TIpv4Address address,
                                           TDeviceKind kind, const std::optional<std::string>& name,
                                           const TBootSettings& boot);

}  // namespace zarvik::update
