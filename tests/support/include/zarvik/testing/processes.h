// Waits on the processes a test starts and on what they write. Each wait has a
// deadline far beyond what a loaded machine needs and fails naming what did
// not come; it also ends as soon as the process it waits on has died.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/net/udp.h"

namespace zarvik::testing {

inline constexpr std::chrono::seconds kProcessDeadline{60};

// Whether `child` has ended. Leaves it unreaped, so its id cannot be reused
// before whoever started it reaps it.
bool HasEnded(pid_t child);
// Waits until `child` has ended, unreaped; how it ended, or nothing when it had
// not within the deadline.
std::optional<siginfo_t> AwaitEnd(pid_t child);

// Waits until the file at `path` holds `part`, written by `writer`.
::testing::AssertionResult AwaitInFile(const std::string& path, const std::string& part,
                                       pid_t writer);

// Sends a marker text from `socket` to each of `endpoints` and waits until the
// simulator (`simulator`, logging to `log`) has logged each marker, received or
// dropped. The simulator reads each socket in order, so by then it has handled
// everything sent to those endpoints before: a test checks that something did
// not happen after this, not after a while. A marker that does not show is
// sent again, as a datagram can be lost.
::testing::AssertionResult AwaitMarkersHandled(net::SocketHandle socket, const std::string& log,
                                               const std::vector<TEndpoint>& endpoints,
                                               pid_t simulator);

}  // namespace zarvik::testing
