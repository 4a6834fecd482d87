// Worker threads with the class library's life cycle.
#pragma once

#include <atomic>
#include <functional>

namespace vcl {

class TThread {
 public:
  explicit TThread(bool CreateSuspended);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a thread created suspended.
  void Start();
  // Asks Execute to end; does not wait.
  void Terminate();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

  // When set, the object deletes itself on its own thread after Execute returns.
  bool FreeOnTerminate = false;

 protected:
  virtual void Execute() = 0;
  // Runs `method` on the main thread and blocks until it has run, also while the
  // main thread is inside a nested ProcessMessages. Returns without running it
  // when the application is shutting down.
  void Synchronize(const std::function<void()>& method);

 private:
  static void Run(TThread* self);
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};
};

}  // namespace vcl
