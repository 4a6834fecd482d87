// The --interface names read as the adapters they choose; named when none
// fits, so that a laptop on the wrong network shows at a glance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/service/adapters.h"

namespace zarvik::cli {

using service::TProbedNetwork;

// The own addresses of the adapters `names` choose; nothing, with the error
// told, when one chooses none.
std::optional<std::vector<std::uint32_t>> ChosenInterfaces(const std::vector<std::string>& names);

}  // namespace zarvik::cli
