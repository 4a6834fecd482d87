// Window handles and the message post between threads.
#pragma once

#include <cstdint>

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

}  // namespace vcl
