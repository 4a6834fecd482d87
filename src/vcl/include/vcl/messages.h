// Window handles and the message post between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vcl {

// An opaque window handle; stays safe to use after its window is gone.
using HWND = std::uintptr_t;

struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

// From any thread: queues the message for the window's Dispatch on the main
// thread. Messages are delivered in the order they were posted; once the window
// is gone the message is dropped and the answer is false.
bool PostMessageA(HWND window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

// The most messages that wait in the queue. A post beyond it is dropped (the
// answer is false) and counted, so a flood cannot take all memory; a real
// installation never comes near it.
inline constexpr std::size_t kMaxQueuedMessages = 10'000;
// Posts dropped because the queue was full, since the program started.
std::uint64_t DroppedMessageCount();

// For a report where only the latest counts: while a message posted this way
// for the same window, Msg and LParam still waits, it takes this WParam in its
// place in the queue instead of a second entry being queued.
bool PostLatestMessage(HWND window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

// Takes posted messages on the main thread without being a window, as the
// platform's message-only windows do: for code that listens on the loop with
// no form to show. Made and destroyed on the main thread; from its end on, a
// post to its handle is dropped, also one already queued.
class TMessageTarget {
 public:
  explicit TMessageTarget(std::function<void(TMessage& message)> dispatch);
  ~TMessageTarget();
  TMessageTarget(const TMessageTarget&) = delete;
  TMessageTarget& operator=(const TMessageTarget&) = delete;
  HWND Handle() const { return FHandle; }

 private:
  HWND FHandle;
};

}  // namespace vcl
