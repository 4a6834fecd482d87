// A fresh application object per test, with message boxes recorded and
// answered at once.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <utility>

#include "vcl/backends.h"
#include "vcl/testing.h"
#include "vcl/thread.h"
#include "vcl/vcl.h"

namespace vcl::test {

class TApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SetMessageBoxHook([](const testing::TShownMessageBox&) { return idOk; });
    testing::ClearShownMessageBoxes();
    new TApplication(headless::Backend());
    Application->SetTitle(u"Test application");
  }

  void TearDown() override {
    delete Application;
    testing::SetMessageBoxHook(nullptr);
    testing::SetOpenDialogHook(nullptr);
    SetClock(nullptr);
  }
};

// How long a test waits for a worker before it fails: far beyond what a
// loaded machine needs.
inline constexpr std::chrono::seconds kWorkerDeadline{60};

// Waits for `future` and answers its value. When it does not come within the
// deadline, the test cannot go on safely (a worker may still use what the test
// would free), so the process ends with a message naming what did not come.
template <typename T>
T Await(std::future<T> future, const char* awaited) {
  if (future.wait_for(kWorkerDeadline) != std::future_status::ready) {
    std::cerr << "not within " << kWorkerDeadline.count() << " s: " << awaited << std::endl;
    std::abort();
  }
  return future.get();
}

// A form that hands its messages to a test's function.
class TRecordingForm : public TForm {
 public:
  explicit TRecordingForm(TComponent* Owner) : TForm(Owner) {}
  std::function<void(TMessage&)> OnMessage;
  void Dispatch(void* Message) override {
    if (OnMessage) {
      OnMessage(*static_cast<TMessage*>(Message));
    } else {
      TForm::Dispatch(Message);
    }
  }
};

// A thread whose Execute is a test's function.
class TLambdaThread : public TThread {
 public:
  explicit TLambdaThread(std::function<void(TLambdaThread&)> body)
      : TThread(true), FBody(std::move(body)) {}
  ~TLambdaThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::Synchronize;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TLambdaThread&)> FBody;
};

}  // namespace vcl::test
