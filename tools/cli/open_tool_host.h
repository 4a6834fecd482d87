// A command's link host, opened with the tool's words for a port taken and
// its trace of datagrams for -v.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "output.h"
#include "zarvik/service/tool_host.h"

namespace zarvik::cli {

// Reports a port that cannot be bound and answers nothing then: the tool
// would hear no device (kExitPortInUse). Probes and broadcasts only on the
// adapters of `chosenInterfaces` (own addresses), on every one when empty.
std::unique_ptr<service::TToolHost> OpenToolHost(const TOutputOptions& output,
                                                 std::vector<std::uint32_t> chosenInterfaces = {});

}  // namespace zarvik::cli
