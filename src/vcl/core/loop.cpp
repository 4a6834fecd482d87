/*
 * Holds the queue and registries through which worker threads reach the main thread. Posts,
 * synchronised calls and the quit mark share one queue in order of arrival; a producer adds its
 * item under the lock, then wakes the backend. DispatchQueued, on the main thread, takes items one
 * by one, runs them without the lock and then fires the due timers. OpenLoop must come before any
 * use of Backend(). ShutDownLoop refuses further posts and releases callers blocked in
 * RunOnMainThread.
 */
#include "loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vcl::core {
namespace {

// Lives on the stack of the thread blocked in RunOnMainThread, which owns it; the queue only
// points to it. It stays valid until Done is set and the lock released.
struct TSyncCall {
  const std::function<void()>* Method;
  bool Done = false;
  std::exception_ptr Error;
};

struct TQueued {
  // Latest: its WParam waits in TLoopState::LatestWParams until dispatch.
  enum class TKind { Post, Latest, Sync, Quit };
  TKind Kind;
  HWND Window = 0;
  TMessage Message;
  TSyncCall* Call = nullptr;
};

struct TLoopState {
  std::mutex Lock;
  // Signals finished synchronised calls and ended threads.
  std::condition_variable Changed;
  std::deque<TQueued> Queue;
  // The WParam of each waiting Latest message, by window, Msg and LParam.
  std::map<std::tuple<HWND, unsigned, std::intptr_t>, std::uintptr_t> LatestWParams;
  std::uint64_t DroppedPosts = 0;
  std::map<HWND, std::function<void(TMessage&)>> Windows;
  // Counts up from here, so zero never names a window; Sync and Quit items carry it as their
  // unused window.
  HWND NextHandle = 0x100;
  bool Accepting = false;
  bool QuitReached = false;
  std::thread::id MainThread;
  TBackend* Backend = nullptr;
  std::set<std::uint64_t> LiveThreads;
  std::uint64_t NextThreadId = 1;
  std::vector<TTimer*> Timers;  // main thread only
};

// Never destroyed: a worker that outlives the application may still post.
TLoopState& State() {
  static TLoopState* state = new TLoopState;
  return *state;
}

void RunSyncCall(TSyncCall& call) {
  try {
    (*call.Method)();
  } catch (...) {
    // Kept for the waiting thread, where RunOnMainThread throws it again, so the error does not
    // surface in the main loop.
    call.Error = std::current_exception();
  }
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  // Set under the lock, and the last touch of the call: once the lock is free, the waiter may
  // return and its stack frame is gone.
  call.Done = true;
  state.Changed.notify_all();
}

void ShowCaught(const Exception& error) {
  if (Application == nullptr) {
    return;
  }
  try {
    Application->ShowException(error);
  } catch (...) {
    // A failing display must not take the loop down with it.
  }
}

void DispatchPosted(const TQueued& item) {
  std::function<void(TMessage&)> dispatch;
  {
    TLoopState& state = State();
    std::lock_guard lock(state.Lock);
    auto found = state.Windows.find(item.Window);
    if (found == state.Windows.end()) {
      return;
    }
    // Copied so that it can run without the lock: the handler may post messages or unregister its
    // own window, which would otherwise deadlock or destroy the function while it runs.
    dispatch = found->second;
  }
  // The handler gets its own copy, and the Result it writes is discarded because a post has nobody
  // waiting for an answer.
  TMessage message = item.Message;
  Guarded([&] { dispatch(message); });
}

// Needs the lock and a waiting entry for this item. Removing the entry makes the next
// PostLatestMessage with the same key queue a new item.
std::uintptr_t TakeLatestWParam(TLoopState& state, const TQueued& item) {
  const auto found = state.LatestWParams.find({item.Window, item.Message.Msg, item.Message.LParam});
  const std::uintptr_t wparam = found->second;
  state.LatestWParams.erase(found);
  return wparam;
}

// Called with the lock held. False when the queue is full.
bool MakeRoomForPost(TLoopState& state) {
  if (state.Queue.size() < kMaxQueuedMessages) {
    return true;
  }
  ++state.DroppedPosts;
  return false;
}

void DispatchQueuedMessages() {
  TLoopState& state = State();
  std::size_t budget;
  {
    std::lock_guard lock(state.Lock);
    budget = state.Queue.size();
  }
  // Only what was queued on entry, so a handler that keeps posting cannot hold
  // the loop here for ever.
  for (; budget > 0; --budget) {
    TQueued item;
    {
      std::lock_guard lock(state.Lock);
      if (state.Queue.empty()) {
        return;
      }
      item = state.Queue.front();
      state.Queue.pop_front();
      if (item.Kind == TQueued::TKind::Latest) {
        // Done before the window is looked up, so the entry goes away even if the window has been
        // unregistered.
        item.Message.WParam = TakeLatestWParam(state, item);
      }
      // The pass ends here so that Run stops before what came later; a nested
      // loop that is still waiting goes on handling messages and timers.
      if (item.Kind == TQueued::TKind::Quit) {
        state.QuitReached = true;
        return;
      }
    }
    if (item.Kind == TQueued::TKind::Sync) {
      RunSyncCall(*item.Call);
    } else {
      DispatchPosted(item);
    }
  }
}

bool IsDue(const TTimer& timer, std::int64_t now) {
  return timer.Enabled() && timer.Interval() > 0 && timer.DueAt() <= now;
}

void FireDueTimers() {
  TLoopState& state = State();
  const std::int64_t now = Clock().Milliseconds();
  // A copy, because handlers may create or free timers and so change the list during the walk.
  // Timers created by a handler wait for the next pass.
  const std::vector<TTimer*> timers = state.Timers;
  for (TTimer* timer : timers) {
    // An earlier tick may have freed this timer.
    bool alive = std::find(state.Timers.begin(), state.Timers.end(), timer) != state.Timers.end();
    if (alive && IsDue(*timer, now)) {
      Guarded([timer] { timer->Fire(); });
    }
  }
}

}  // namespace

void OpenLoop(TBackend& backend) {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  state.Backend = &backend;
  state.Accepting = true;
  state.QuitReached = false;
  state.Queue.clear();
  state.LatestWParams.clear();
  state.MainThread = std::this_thread::get_id();
}

void ShutDownLoop() {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  state.Accepting = false;
  for (TQueued& item : state.Queue) {
    if (item.Kind == TQueued::TKind::Sync) {
      // Releases the blocked caller without running its method; Error is still null, so
      // RunOnMainThread simply returns.
      item.Call->Done = true;
    }
  }
  state.Queue.clear();
  state.LatestWParams.clear();
  state.Changed.notify_all();
}

TBackend& Backend() {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  return *state.Backend;
}

bool IsMainThread() {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  return state.MainThread == std::this_thread::get_id();
}

HWND RegisterWindow(std::function<void(TMessage& message)> dispatch) {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  // Handles are never reused, so an old handle can never reach a new window.
  HWND handle = state.NextHandle++;
  state.Windows[handle] = std::move(dispatch);
  return handle;
}

void UnregisterWindow(HWND window) {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  state.Windows.erase(window);
}

}  // namespace vcl::core

namespace vcl {

bool PostMessageA(HWND window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
  core::TLoopState& state = core::State();
  {
    std::lock_guard lock(state.Lock);
    if (!state.Accepting || state.Windows.count(window) == 0 || !core::MakeRoomForPost(state)) {
      return false;
    }
    state.Queue.push_back({core::TQueued::TKind::Post, window, {msg, wparam, lparam, 0}, nullptr});
  }
  // Outside the block above because Backend() takes the same lock, which is not recursive.
  core::Backend().Wake();
  return true;
}

bool PostLatestMessage(HWND window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
  core::TLoopState& state = core::State();
  {
    std::lock_guard lock(state.Lock);
    if (!state.Accepting || state.Windows.count(window) == 0) {
      return false;
    }
    // One queue item stands for all waiting posts with this key. Posting WParam 1, 2 and 3 before
    // dispatch delivers a single message with 3, at the place in the queue of the first post.
    const auto [waiting, added] = state.LatestWParams.try_emplace({window, msg, lparam}, wparam);
    if (!added) {
      waiting->second = wparam;
      // Needs neither room nor a wake: the item is already queued, and whoever queued it wakes the
      // loop.
      return true;
    }
    if (!core::MakeRoomForPost(state)) {
      // Without this the entry would stay with no queue item behind it, and later posts with this
      // key would report success but never arrive.
      state.LatestWParams.erase(waiting);
      return false;
    }
    state.Queue.push_back(
        {core::TQueued::TKind::Latest, window, {msg, wparam, lparam, 0}, nullptr});
  }
  core::Backend().Wake();
  return true;
}

TMessageTarget::TMessageTarget(std::function<void(TMessage& message)> dispatch)
    : FHandle(core::RegisterWindow(std::move(dispatch))) {}

TMessageTarget::~TMessageTarget() {
  core::UnregisterWindow(FHandle);
}

std::uint64_t DroppedMessageCount() {
  core::TLoopState& state = core::State();
  std::lock_guard lock(state.Lock);
  return state.DroppedPosts;
}

}  // namespace vcl

namespace vcl::core {

void PostQuit() {
  TLoopState& state = State();
  {
    std::lock_guard lock(state.Lock);
    // Not subject to the queue limit, so a full queue cannot swallow the quit. Messages queued
    // earlier are still handled first.
    state.Queue.push_back({TQueued::TKind::Quit, 0, {}, nullptr});
  }
  core::Backend().Wake();
}

bool QuitReached() {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  return state.QuitReached;
}

bool HasQueued() {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  return !state.Queue.empty();
}

void RunOnMainThread(const std::function<void()>& method) {
  TLoopState& state = State();
  TSyncCall call{&method, false, nullptr};
  {
    std::unique_lock lock(state.Lock);
    if (!state.Accepting) {
      return;
    }
    if (state.MainThread != std::this_thread::get_id()) {
      state.Queue.push_back({TQueued::TKind::Sync, 0, {}, &call});
      // Reaches a main thread that is blocked in WaitForThreadEnd; the Wake below reaches one
      // waiting in the backend.
      state.Changed.notify_all();
      lock.unlock();
      core::Backend().Wake();
      lock.lock();
      state.Changed.wait(lock, [&] { return call.Done; });
      if (call.Error) {
        std::rethrow_exception(call.Error);
      }
      return;
    }
  }
  // Already on the main thread: queueing and waiting here would block for ever. The lock is
  // released first, as the method may post, and exceptions pass straight to the caller.
  method();
}

void DispatchQueued() {
  DispatchQueuedMessages();
  FireDueTimers();
}

void RegisterTimer(TTimer* timer) {
  State().Timers.push_back(timer);
}

void UnregisterTimer(TTimer* timer) {
  std::vector<TTimer*>& timers = State().Timers;
  timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

// Never more than `bound`: with 500, a timer due in 120 ms gives 120 and an overdue one gives 0.
// Timers that are disabled or have no positive interval are ignored.
std::int64_t MillisecondsToNextTimer(std::int64_t bound) {
  const std::int64_t now = Clock().Milliseconds();
  std::int64_t wait = bound;
  for (const TTimer* timer : State().Timers) {
    if (timer->Enabled() && timer->Interval() > 0) {
      wait = std::min(wait, std::max<std::int64_t>(0, timer->DueAt() - now));
    }
  }
  return wait;
}

// The id is registered before the thread runs, so a wait started at once cannot take it for ended.
// Ids are not reused.
std::uint64_t ThreadStarted() {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  std::uint64_t id = state.NextThreadId++;
  state.LiveThreads.insert(id);
  return id;
}

void ThreadEnded(std::uint64_t id) {
  TLoopState& state = State();
  std::lock_guard lock(state.Lock);
  state.LiveThreads.erase(id);
  state.Changed.notify_all();
}

void WaitForThreadEnd(std::uint64_t id) {
  TLoopState& state = State();
  std::unique_lock lock(state.Lock);
  const bool onMainThread = state.MainThread == std::this_thread::get_id();
  auto ended = [&] { return state.LiveThreads.count(id) == 0; };
  // The main thread runs synchronised calls while it waits: the thread may be
  // blocked in one, and would otherwise never end.
  auto nextSyncCall = [&] {
    return std::find_if(state.Queue.begin(), state.Queue.end(),
                        [](const TQueued& item) { return item.Kind == TQueued::TKind::Sync; });
  };
  while (!ended()) {
    state.Changed.wait(
        lock, [&] { return ended() || (onMainThread && nextSyncCall() != state.Queue.end()); });
    auto found = nextSyncCall();
    if (onMainThread && found != state.Queue.end()) {
      TSyncCall* call = found->Call;
      // Taken off the queue before unlocking, so a nested loop inside the method cannot run the
      // same call twice.
      state.Queue.erase(found);
      lock.unlock();
      RunSyncCall(*call);
      lock.lock();
    }
  }
}

// Unlike WaitForThreadEnd, this runs no synchronised calls, so a worker blocked in one counts as
// running until the bound expires.
bool WaitForAllThreads(std::chrono::milliseconds bound) {
  TLoopState& state = State();
  std::unique_lock lock(state.Lock);
  return state.Changed.wait_for(lock, bound, [&] { return state.LiveThreads.empty(); });
}

// Turns whatever the handler throws into an Exception for display, so one failing handler does not
// end the loop.
void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& error) {
    ShowCaught(error);
  } catch (const std::exception& error) {
    ShowCaught(Exception(FromUtf8(error.what())));
  } catch (...) {
    ShowCaught(Exception());
  }
}

}  // namespace vcl::core
