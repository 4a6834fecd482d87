#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "fixture.h"
#include "vcl/backends.h"
#include "zarvik/testing/run_until.h"

namespace vcl::test {
namespace {

constexpr unsigned kEnterNestedLoop = 0x8001;

using SynchronizeTest = TApplicationTest;

// The update procedure waits for answers in a nested loop; a worker's
// synchronised call must get through while it does.
TEST_F(SynchronizeTest, RunsOnTheMainThreadInsideANestedLoop) {
  auto* form = new TRecordingForm(Application);
  const auto mainThread = std::this_thread::get_id();
  bool ranOnMain = false;
  std::atomic<bool> workerResumed{false};
  auto* worker = new TLambdaThread([&](TLambdaThread& self) {
    self.Synchronize([&] { ranOnMain = std::this_thread::get_id() == mainThread; });
    workerResumed = true;
  });
  bool nestedLoopDone = false;
  form->OnMessage = [&](TMessage&) {
    worker->Start();
    EXPECT_TRUE(zarvik::testing::RunUntilWoken([&] { return ranOnMain; }))
        << "the wake for the synchronised call";
    nestedLoopDone = true;
  };
  PostMessageA(form->Handle(), kEnterNestedLoop, 0, 0);
  Application->ProcessMessages();
  EXPECT_TRUE(nestedLoopDone);
  delete worker;  // waits for the thread
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(workerResumed);
}

// Freeing a thread from the main thread waits for it; a thread blocked in a
// synchronised call must not deadlock that wait.
TEST_F(SynchronizeTest, FreeingTheThreadRunsItsPendingCall) {
  std::promise<void> calling;
  bool ran = false;
  auto* worker = new TLambdaThread([&](TLambdaThread& self) {
    calling.set_value();
    self.Synchronize([&] { ran = true; });
  });
  worker->Start();
  Await(calling.get_future(), "the worker's call");
  delete worker;
  EXPECT_TRUE(ran);
}

TEST_F(SynchronizeTest, CallsFromTheMainThreadRunAtOnce) {
  bool ran = false;
  TLambdaThread thread([](TLambdaThread&) {});
  thread.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(SynchronizeTest, AFailureOfTheMethodIsRaisedOnTheWorker) {
  String caught;
  bool ran = false;
  auto* worker = new TLambdaThread([&](TLambdaThread& self) {
    try {
      self.Synchronize([&] {
        ran = true;
        throw Exception(u"failed on main");
      });
    } catch (const Exception& error) {
      caught = error.Message();
    }
  });
  worker->Start();
  EXPECT_TRUE(zarvik::testing::RunUntilWoken([&] { return ran; }))
      << "the wake for the synchronised call";
  delete worker;
  EXPECT_EQ(caught, u"failed on main");
  EXPECT_TRUE(testing::ShownMessageBoxes().empty());
}

using TFreedPromise = std::shared_ptr<std::promise<std::thread::id>>;

// Notes on which thread it was freed. Shares the promise, since the test may
// end while the destructor is still inside set_value.
class TSelfFreeingThread : public TLambdaThread {
 public:
  TSelfFreeingThread(std::function<void(TLambdaThread&)> body, TFreedPromise freed)
      : TLambdaThread(std::move(body)), FFreed(std::move(freed)) {
    FreeOnTerminate = true;
  }
  ~TSelfFreeingThread() override { FFreed->set_value(std::this_thread::get_id()); }

 private:
  TFreedPromise FFreed;
};

TEST(FreeOnTerminateTest, TheObjectFreesItselfOnItsOwnThreadAlsoAfterAnEscapedException) {
  const std::function<void(TLambdaThread&)> bodies[] = {
      [](TLambdaThread&) {},
      [](TLambdaThread&) { throw Exception(u"escaped"); },
      [](TLambdaThread&) { throw 1; },
  };
  for (const auto& body : bodies) {
    auto freed = std::make_shared<std::promise<std::thread::id>>();
    std::promise<std::thread::id> ranOn;
    auto* thread = new TSelfFreeingThread(
        [&](TLambdaThread& self) {
          ranOn.set_value(std::this_thread::get_id());
          body(self);
        },
        freed);
    thread->Start();
    const auto freedOn = Await(freed->get_future(), "the thread's freeing");
    EXPECT_EQ(freedOn, Await(ranOn.get_future(), "the thread's start"));
    EXPECT_NE(freedOn, std::this_thread::get_id());
  }
}

std::atomic<bool>& SpinnerFinished() {
  static std::atomic<bool> finished{false};
  return finished;
}

// Spins until terminated. Its destructor leaves terminating and waiting to
// ~TThread, which is what is tested; so Execute, once running, uses no member
// of its own, and the test frees it only then (before, the call of Execute
// would meet the object half destroyed).
class TSpinningThread : public TThread {
 public:
  explicit TSpinningThread(std::promise<void>& running) : TThread(true), FRunning(running) {}

 protected:
  void Execute() override {
    FRunning.set_value();
    while (!Terminated()) {
      std::this_thread::yield();
    }
    SpinnerFinished() = true;
  }

 private:
  std::promise<void>& FRunning;
};

TEST(TerminateTest, IsSeenByTheWorkerAndTheDestructorWaitsForIt) {
  SpinnerFinished() = false;
  std::promise<void> running;
  auto* thread = new TSpinningThread(running);
  thread->Start();
  Await(running.get_future(), "the thread's start");
  delete thread;
  EXPECT_TRUE(SpinnerFinished());
}

// Closing the window must end the process promptly whatever the worker waits
// for; nothing may run on freed objects afterwards (the sanitizer builds see it).
class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    new TApplication(headless::Backend());
    testing::ClearShownMessageBoxes();
  }
  void TearDown() override {
    delete Application;
    testing::SetMessageBoxHook(nullptr);
  }
};

TEST_F(ShutdownTest, ReleasesAWorkerBlockedInSynchronizeWithoutRunningIt) {
  std::atomic<bool> methodRan{false};
  std::promise<void> calling;
  auto freed = std::make_shared<std::promise<std::thread::id>>();
  auto* worker = new TSelfFreeingThread(
      [&](TLambdaThread& self) {
        calling.set_value();
        self.Synchronize([&] { methodRan = true; });
        // Later calls return at once as well.
        self.Synchronize([&] { methodRan = true; });
      },
      freed);
  worker->Start();
  Await(calling.get_future(), "the worker's call");
  // The shutdown must meet the call pending in the queue.
  const auto giveUp = std::chrono::steady_clock::now() + kWorkerDeadline;
  while (!testing::HasQueuedMessages() && std::chrono::steady_clock::now() < giveUp) {
    Application->WaitForMessages(1000);
  }
  ASSERT_TRUE(testing::HasQueuedMessages()) << "the worker's call was not queued";
  delete Application;
  Await(freed->get_future(), "the end of the released worker");
  EXPECT_FALSE(methodRan);
  new TApplication(headless::Backend());  // for TearDown
}

TEST_F(ShutdownTest, EndsAMessageBoxOnAWorker) {
  std::promise<void> boxShown;
  testing::SetMessageBoxHook([&](const testing::TShownMessageBox&) {
    boxShown.set_value();
    testing::BlockUntilShutdown();
    return idOk;
  });
  std::atomic<int> answer{0};
  auto freed = std::make_shared<std::promise<std::thread::id>>();
  auto* worker = new TSelfFreeingThread(
      [&](TLambdaThread&) { answer = MessageBoxA(0, u"Сбой записи", u"Ошибка", mbIconError); },
      freed);
  worker->Start();
  Await(boxShown.get_future(), "the worker's message box");
  delete Application;
  Await(freed->get_future(), "the end of the worker");
  EXPECT_EQ(answer, idCancel);
  EXPECT_FALSE(PostMessageA(1, 0, 0, 0));
  new TApplication(headless::Backend());  // for TearDown
}

}  // namespace
}  // namespace vcl::test
