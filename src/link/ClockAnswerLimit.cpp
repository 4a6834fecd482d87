/*
 * Tells whether an address can belong to one host, and rations answers to each sender in
 * one-second windows. Allow finds or adds the sender's window in FSenders, restarts it once it has
 * run out and then counts the answer. ForgetIdle makes room when the table is full.
 */
#include "zarvik/link/ClockAnswerLimit.h"

#include <algorithm>

namespace zarvik {
namespace {

constexpr std::int64_t kWindowMilliseconds = 1000;

// Addresses arrive in network order; the tests below read host order.
std::uint32_t HostOrder(std::uint32_t address) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

bool IsSingleHostAddress(std::uint32_t address, const std::vector<std::uint32_t>& broadcasts) {
  const std::uint32_t host = HostOrder(address);
  const bool multicast = (host >> 28) == 0xE;
  return host != 0 && host != 0xFFFFFFFFu && !multicast &&
         std::find(broadcasts.begin(), broadcasts.end(), address) == broadcasts.end();
}

bool TClockAnswerLimit::Allow(std::uint32_t address, std::int64_t nowMilliseconds) {
  auto found = FSenders.find(address);
  if (found == FSenders.end()) {
    if (FSenders.size() >= kMaxSenders) {
      ForgetIdle(nowMilliseconds);
    }
    // Still full: so many senders at once are a flood, not consoles.
    if (FSenders.size() >= kMaxSenders) {
      return false;
    }
    found = FSenders.emplace(address, TWindow{nowMilliseconds, 0}).first;
  }
  TWindow& window = found->second;
  // A clock that stepped back also restarts the window, which would otherwise last until the clock
  // caught up.
  if (nowMilliseconds - window.Start >= kWindowMilliseconds || nowMilliseconds < window.Start) {
    window = TWindow{nowMilliseconds, 0};
  }
  if (window.Answers >= kAnswersPerSecond) {
    return false;
  }
  ++window.Answers;
  return true;
}

void TClockAnswerLimit::ForgetIdle(std::int64_t nowMilliseconds) {
  std::erase_if(FSenders, [nowMilliseconds](const auto& entry) {
    return nowMilliseconds - entry.second.Start >= kWindowMilliseconds;
  });
}

}  // namespace zarvik
