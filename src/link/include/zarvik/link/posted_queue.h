// What the worker hands the main thread without waiting for it: items wait
// here, at most a bound of them, and one post to the main thread's target
// stands for all that wait until the main thread takes them.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "vcl/messages.h"

namespace zarvik {

template <class TItem>
class TPostedQueue {
 public:
  TPostedQueue(std::size_t most, unsigned message) : FMost(most), FMessage(message) {}

  // Any thread. Beyond the bound a flood's newest items are dropped; a post
  // refused by a full message queue is tried again with the next item.
  void Add(TItem item, vcl::HWND target) {
    std::lock_guard lock(FLock);
    if (FItems.size() < FMost) {
      FItems.push_back(std::move(item));
    }
    if (!FWakePosted) {
      FWakePosted = vcl::PostMessageA(target, FMessage, 0, 0);
    }
  }

  // Main thread, on the post: everything waiting, in order.
  std::vector<TItem> Take() {
    std::vector<TItem> items;
    std::lock_guard lock(FLock);
    items.swap(FItems);
    FWakePosted = false;
    return items;
  }

 private:
  const std::size_t FMost;
  const unsigned FMessage;
  std::mutex FLock;
  std::vector<TItem> FItems;
  bool FWakePosted = false;
};

}  // namespace zarvik
