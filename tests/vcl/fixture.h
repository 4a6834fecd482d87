// A fresh application object per test, with message boxes recorded and
// answered at once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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

  // Runs the loop until `done` holds; sleeps between passes.
  static void LoopUntil(const std::function<bool()>& done) {
    while (!done()) {
      Application->ProcessMessages();
      if (!done()) {
        Application->WaitForMessages(60'000);
      }
    }
  }
};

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
