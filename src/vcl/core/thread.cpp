#include "vcl/thread.h"

#include <system_error>
#include <thread>

#include "loop.h"

namespace vcl {
namespace {

thread_local TThread* CurrentThread = nullptr;

}  // namespace

TThread::TThread(bool CreateSuspended) {
  (void)CreateSuspended;
}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::WaitFor() {
  if (FStarted.load() && CurrentThread != this) {
    core::WaitForThreadEnd(FId);
  }
}

void TThread::Start() {
  if (FStarted.exchange(true)) {
    return;
  }
  FId = core::ThreadStarted();
  try {
    std::thread(&TThread::Run, this).detach();
  } catch (const std::system_error&) {
    core::ThreadEnded(FId);
    FStarted.store(false);
    throw;
  }
}

void TThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
}

void TThread::Synchronize(const std::function<void()>& method) {
  core::RunOnMainThread(method);
}

void TThread::Run(TThread* self) {
  CurrentThread = self;
  const std::uint64_t id = self->FId;
  try {
    self->Execute();
  } catch (...) {
    // Nobody is left to catch it on this thread; ending it quietly keeps the
    // process alive.
  }
  if (self->FreeOnTerminate) {
    delete self;
  }
  // The last touch: once ended, the application may finish and a waiting
  // destructor may free the object.
  core::ThreadEnded(id);
}

}  // namespace vcl
