// The state the core shares between the main thread and workers: the message
// queue, the window registry, timers and the registry of live threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl::core {

// The application object opens the loop (its thread becomes the main thread)
// and shuts it down: queued posts are dropped, synchronised calls released.
void OpenLoop(TBackend& backend);
void ShutDownLoop();
// The backend of the latest application; it stays valid after that one ends.
TBackend& Backend();

// `dispatch` takes the posts to the handle on the main thread.
HWND RegisterWindow(std::function<void(TMessage& message)> dispatch);
void UnregisterWindow(HWND window);

void PostQuit();
bool QuitReached();
bool HasQueued();

// Runs `method` on the main thread and waits; rethrows what it threw. Returns
// without running it once the loop is shut down.
void RunOnMainThread(const std::function<void()>& method);

void RegisterTimer(TTimer* timer);
void UnregisterTimer(TTimer* timer);

std::uint64_t ThreadStarted();
void ThreadEnded(std::uint64_t id);
void WaitForThreadEnd(std::uint64_t id);
// False when some thread was still running after `bound`.
bool WaitForAllThreads(std::chrono::milliseconds bound);

// Runs an event handler; what it throws is shown by the application object.
void Guarded(const std::function<void()>& handler);

}  // namespace vcl::core
