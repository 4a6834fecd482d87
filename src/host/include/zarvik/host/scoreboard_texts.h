// The scoreboard texts the worker hands over to the link host on the main thread. The
// store is bounded, as anyone on the LAN can send such texts faster than they
// are taken: beyond the bound the newest are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvik {

class TScoreboardTexts {
 public:
  using TText = std::pair<std::uint32_t, std::string>;
  // Far more than a track's scoreboards send between two hand-overs.
  static constexpr std::size_t kMaxWaiting = 64;

  // On the worker.
  void Add(std::uint32_t address, std::string_view text) {
    std::lock_guard lock(FLock);
    if (FTexts.size() < kMaxWaiting) {
      FTexts.emplace_back(address, std::string(text));
    }
  }

  // Takes all that wait.
  std::vector<TText> Take() {
    std::vector<TText> texts;
    std::lock_guard lock(FLock);
    texts.swap(FTexts);
    return texts;
  }

 private:
  std::mutex FLock;
  std::vector<TText> FTexts;
};

}  // namespace zarvik
