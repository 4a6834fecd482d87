// Worker threads with the class library's life cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace vcl {

class TThread {
 public:
  // A C++ base cannot run Execute before the derived object is complete, so a
  // thread always waits for Start; `CreateSuspended` is kept for the familiar
  // signature.
  explicit TThread(bool CreateSuspended);
  // Asks the thread to end and waits until it has (see WaitFor).
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a thread created suspended.
  void Start();
  // Asks Execute to end; does not wait.
  void Terminate();
  // Waits until Execute has returned; at once on the thread itself. On the
  // main thread it runs the thread's synchronised calls meanwhile. A derived
  // class whose Execute uses its own members calls Terminate and WaitFor in its
  // destructor, since those members are gone before ~TThread runs.
  void WaitFor();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

  // When set, the object deletes itself on its own thread after Execute returns.
  // An exception that escapes Execute is swallowed, as the process must go on.
  bool FreeOnTerminate = false;

 protected:
  virtual void Execute() = 0;
  // Runs `method` on the main thread and blocks until it has run, also while the
  // main thread is inside a nested ProcessMessages. Returns without running it
  // when the application is shutting down or there is none. An exception thrown by `method` is
  // raised again here, on the worker.
  void Synchronize(const std::function<void()>& method);

 private:
  static void Run(TThread* self);
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};
  std::uint64_t FId = 0;
};

}  // namespace vcl
