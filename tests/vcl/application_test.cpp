#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixture.h"
#include "zarvik/testing/run_until.h"

namespace vcl::test {
namespace {

constexpr unsigned kTestMessage = 0x8001;
// An ordinary message number: the window closes only where a test's own handler calls Close on
// receiving it.
constexpr unsigned kCloseMessage = 0x8002;

using MessageQueueTest = TApplicationTest;

TEST_F(MessageQueueTest, PostsFromTwoThreadsArriveAllAndInEachThreadsOrder) {
  constexpr std::uintptr_t kPerThread = 2000;
  auto* form = new TRecordingForm(Application);
  // For each sender, the index its next message must carry. LParam tells the sender and WParam the
  // index, so each thread's order is checked however the two streams interleave.
  std::vector<std::uintptr_t> next(2, 0);
  std::size_t received = 0;
  form->OnMessage = [&](TMessage& message) {
    const auto sender = static_cast<std::size_t>(message.LParam);
    EXPECT_EQ(message.WParam, next.at(sender)) << "thread " << sender;
    // Following the received index, not counting up by one, reports a gap once: if 5 is lost, 6
    // fails and then 7 is expected again.
    next.at(sender) = message.WParam + 1;
    ++received;
  };
  // The handle is read here, before the threads start, so the threads never touch the form itself.
  auto post = [window = form->Handle()](std::intptr_t sender) {
    for (std::uintptr_t index = 0; index < kPerThread; ++index) {
      // A failed ASSERT leaves only this lambda. The thread then ends early, and the wait below
      // fails for want of the remaining messages.
      ASSERT_TRUE(PostMessageA(window, kTestMessage, index, sender));
    }
  };
  std::thread first(post, 0);
  std::thread second(post, 1);
  // EXPECT lets the test reach the joins after a failure; destroying a thread that is still
  // joinable would terminate the process.
  EXPECT_TRUE(zarvik::testing::RunUntilWoken([&] { return received == 2 * kPerThread; }))
      << "every posted message";
  first.join();
  second.join();
  EXPECT_EQ(next, (std::vector<std::uintptr_t>{kPerThread, kPerThread}));
}

TEST_F(MessageQueueTest, PostToAFreedWindowIsDroppedAlsoWhenAlreadyQueued) {
  auto* form = new TRecordingForm(Application);
  int handled = 0;
  form->OnMessage = [&](TMessage&) { ++handled; };
  const HWND window = form->Handle();
  // This post is accepted while the window lives and is still queued when the form is deleted, so
  // it has to be dropped later, at delivery or deletion.
  ASSERT_TRUE(PostMessageA(window, kTestMessage, 0, 0));
  delete form;
  EXPECT_FALSE(PostMessageA(window, kTestMessage, 0, 0));
  // A new window never takes the old handle.
  auto* other = new TRecordingForm(Application);
  // Both windows count into the same variable, so the old post would be noticed even if it reached
  // the new window.
  other->OnMessage = [&](TMessage&) { ++handled; };
  EXPECT_NE(other->Handle(), window);
  Application->ProcessMessages();
  EXPECT_EQ(handled, 0);
  EXPECT_FALSE(PostMessageA(0, kTestMessage, 0, 0));
}

// A listener with no form, as the device link's relay in the command-line tool.
TEST_F(MessageQueueTest, AMessageTargetTakesPostsLikeAWindowUntilItIsGone) {
  std::vector<std::uintptr_t> handled;
  auto target = std::make_unique<TMessageTarget>(
      [&handled](TMessage& message) { handled.push_back(message.WParam); });
  const HWND handle = target->Handle();
  std::thread worker([handle] {
    PostMessageA(handle, kTestMessage, 1, 0);
    PostLatestMessage(handle, kTestMessage, 2, 7);
    PostLatestMessage(handle, kTestMessage, 3, 7);
  });
  // Joining before the loop runs puts all three posts in the queue together. Posts 2 and 3 share
  // the key 7, so 3 replaces 2, while the ordinary post 1 stays: the result is 1, 3.
  worker.join();
  Application->ProcessMessages();
  EXPECT_EQ(handled, (std::vector<std::uintptr_t>{1, 3}));

  // Post 4 is accepted but its target goes before the loop runs, so the count stays at 2.
  ASSERT_TRUE(PostMessageA(handle, kTestMessage, 4, 0));
  target.reset();
  EXPECT_FALSE(PostMessageA(handle, kTestMessage, 5, 0));
  Application->ProcessMessages();
  EXPECT_EQ(handled.size(), 2u);
}

struct TPosted {
  unsigned Msg;
  std::uintptr_t WParam;
  std::intptr_t LParam;
  bool operator==(const TPosted&) const = default;
};

// Lets a failed comparison print the three values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TPosted& posted) {
  return out << "{" << posted.Msg << ", " << posted.WParam << ", " << posted.LParam << "}";
}

// The form keeps a reference to the vector, which must therefore outlive every delivery to that
// form.
TRecordingForm* RecordInto(std::vector<TPosted>& handled) {
  auto* form = new TRecordingForm(Application);
  form->OnMessage = [&handled](TMessage& message) {
    handled.push_back({message.Msg, message.WParam, message.LParam});
  };
  return form;
}

TEST_F(MessageQueueTest, LatestPostsOfOneKeyMergeInTheFirstOnesPlaceAndTheNewestWins) {
  std::vector<TPosted> handled;
  const HWND window = RecordInto(handled)->Handle();
  // LParam is the merge key. The posts 1, 2 and 3 under key 10 become one message with 3 in the
  // first place, ahead of 100, although 3 was posted after 5. The close message with LParam 10 is
  // left alone.
  const TPosted posts[] = {
      {kTestMessage, 1, 10}, {kCloseMessage, 100, 10}, {kTestMessage, 2, 10},
      {kTestMessage, 5, 20}, {kTestMessage, 3, 10},    {kCloseMessage, 7, 20},
  };
  for (const TPosted& post : posts) {
    // The close message stands for an ordinary post, which never merges.
    const bool posted = post.Msg == kTestMessage
                            ? PostLatestMessage(window, post.Msg, post.WParam, post.LParam)
                            : PostMessageA(window, post.Msg, post.WParam, post.LParam);
    ASSERT_TRUE(posted);
  }
  Application->ProcessMessages();
  EXPECT_EQ(handled, (std::vector<TPosted>{{kTestMessage, 3, 10},
                                           {kCloseMessage, 100, 10},
                                           {kTestMessage, 5, 20},
                                           {kCloseMessage, 7, 20}}));

  // Once handled, the next post of the key waits on its own again.
  handled.clear();
  ASSERT_TRUE(PostLatestMessage(window, kTestMessage, 4, 10));
  ASSERT_TRUE(PostLatestMessage(window, kTestMessage, 6, 10));
  Application->ProcessMessages();
  EXPECT_EQ(handled, (std::vector<TPosted>{{kTestMessage, 6, 10}}));
}

TEST_F(MessageQueueTest, FullQueueDropsTheNewestPostsAndCountsThem) {
  std::vector<TPosted> handled;
  const HWND window = RecordInto(handled)->Handle();
  // The counter is not reset for each test, so only its growth is compared.
  const std::uint64_t droppedBefore = DroppedMessageCount();
  // This post takes one place and the loop below takes kMaxQueuedMessages - 1, which fills the
  // queue exactly.
  ASSERT_TRUE(PostLatestMessage(window, kCloseMessage, 0, 1));
  for (std::uintptr_t index = 1; index < kMaxQueuedMessages; ++index) {
    ASSERT_TRUE(PostMessageA(window, kTestMessage, index, 0)) << index;
  }
  EXPECT_FALSE(PostMessageA(window, kTestMessage, kMaxQueuedMessages, 0));
  // Key 2 has nothing waiting to merge with, so this post needs a place of its own and is refused
  // like the ordinary one.
  EXPECT_FALSE(PostLatestMessage(window, kCloseMessage, 0, 2));
  // A merge takes no room of its own.
  EXPECT_TRUE(PostLatestMessage(window, kCloseMessage, 9, 1));
  EXPECT_EQ(DroppedMessageCount() - droppedBefore, 2u);

  Application->ProcessMessages();
  ASSERT_EQ(handled.size(), kMaxQueuedMessages);
  // The value 9 was posted last of all but is handled first, in the place that key 1 took at the
  // start.
  EXPECT_EQ(handled.front(), (TPosted{kCloseMessage, 9, 1}));
  for (std::size_t index = 1; index < handled.size(); ++index) {
    ASSERT_EQ(handled[index], (TPosted{kTestMessage, index, 0}));
  }
  EXPECT_TRUE(PostMessageA(window, kTestMessage, 0, 0));
}

TEST_F(MessageQueueTest, ClosingTheMainFormEndsRunAfterWhatWasQueuedBefore) {
  TRecordingForm* form = nullptr;
  Application->CreateForm(form);
  std::vector<std::uintptr_t> handled;
  form->OnMessage = [&](TMessage& message) {
    handled.push_back(message.WParam);
    // Message 2 is posted before Close and is still handled; message 3 comes after it and is not.
    // With 0 and 1 queued at the showing, the handlers see 0, 1, 2.
    if (message.Msg == kCloseMessage) {
      PostMessageA(form->Handle(), kTestMessage, 2, 0);
      form->Close();
      PostMessageA(form->Handle(), kTestMessage, 3, 0);
    }
  };
  form->OnShow = [&](TObject*) {
    PostMessageA(form->Handle(), kCloseMessage, 0, 0);
    PostMessageA(form->Handle(), kTestMessage, 1, 0);
  };
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(handled, (std::vector<std::uintptr_t>{0, 1, 2}));
}

// The window may close while a transfer waits in a nested loop; that loop must
// still get its time-out tick and its answers, or the process would hang.
TEST_F(MessageQueueTest, ANestedLoopStillRunsAfterTheMainFormClosed) {
  TRecordingForm* form = nullptr;
  Application->CreateForm(form);
  auto* timeout = new TTimer(form);
  timeout->SetInterval(1);
  bool timedOut = false;
  bool answered = false;
  timeout->OnTimer = [&](TObject*) { timedOut = true; };
  form->OnMessage = [&](TMessage& message) {
    if (message.Msg == kCloseMessage) {
      form->Close();
      // Posted after Close, where Run alone would no longer deliver it, as the test above shows.
      // The nested loop has to.
      PostMessageA(form->Handle(), kTestMessage, 0, 0);
      return;
    }
    answered = true;
  };
  form->OnShow = [&](TObject*) {
    PostMessageA(form->Handle(), kCloseMessage, 0, 0);
    // Switching the timer off and on starts a full interval from this point.
    timeout->SetEnabled(false);
    timeout->SetEnabled(true);
    EXPECT_TRUE(zarvik::testing::RunUntilWoken([&] { return timedOut && answered; }))
        << "the timer's tick and the answer";
    // The application already counts as terminated here, while the nested loop inside OnShow has
    // only just finished.
    EXPECT_TRUE(Application->Terminated());
  };
  Application->Run();
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(answered);
}

// A window taken away from outside leaves nothing to keep open: the form
// closes even when OnClose would keep it, and Run ends.
TEST_F(MessageQueueTest, AShownFormWhoseWindowIsDestroyedClosesWhateverOnCloseSays) {
  TRecordingForm* form = nullptr;
  Application->CreateForm(form);
  int closeEvents = 0;
  form->OnClose = [&](TObject*, TCloseAction& action) {
    ++closeEvents;
    action = TCloseAction::caNone;
  };
  form->OnShow = [&](TObject*) {
    form->Close();
    EXPECT_FALSE(form->Closed()) << "OnClose keeps the form open when asked";
    form->WindowDestroyed();
  };
  Application->Run();
  EXPECT_TRUE(form->Closed());
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(closeEvents, 2);
  form->WindowDestroyed();
  EXPECT_EQ(closeEvents, 2) << "a closed form's window going away closes nothing more";
}

TEST_F(MessageQueueTest, AWaitingLoopWakesForAPostFromAnotherThread) {
  auto* form = new TRecordingForm(Application);
  bool handled = false;
  form->OnMessage = [&](TMessage&) { handled = true; };
  std::thread poster([window = form->Handle()] { PostMessageA(window, kTestMessage, 0, 0); });
  // Without the wake the loop sleeps out the whole deadline and fails.
  EXPECT_TRUE(zarvik::testing::RunUntilWoken([&] { return handled; }))
      << "the wake for the post from another thread";
  poster.join();
}

// Throw is a function so that the exception starts inside the handler under test. ShownText is
// what the message box must then say.
struct TThrowCase {
  const char* Name;
  std::function<void()> Throw;
  String ShownText;
  friend void PrintTo(const TThrowCase& row, std::ostream* out) { *out << row.Name; }
};

class ExceptionInLoopTest : public TApplicationTest,
                            public ::testing::WithParamInterface<TThrowCase> {};

// A handler's failure is shown with the application's title and the loop
// carries on with the next message and the next timer tick.
TEST_P(ExceptionInLoopTest, IsShownAndTheLoopGoesOn) {
  TRecordingForm* form = nullptr;
  Application->CreateForm(form);
  std::vector<unsigned> handled;
  form->OnMessage = [&](TMessage& message) {
    // Recorded before the throw, so a failing message still counts as handled.
    handled.push_back(message.Msg);
    if (message.Msg == kTestMessage) {
      GetParam().Throw();
    }
    // Reached only by the close message, since Throw never returns.
    form->Close();
  };
  auto* timer = new TTimer(form);
  timer->SetInterval(1);
  int ticks = 0;
  timer->OnTimer = [&](TObject*) {
    // The count goes up before the throw, so the next tick is the second and posts the two
    // messages. One failure in the timer and one in the message handler make the two boxes
    // expected below.
    if (++ticks == 1) {
      GetParam().Throw();
    }
    if (ticks == 2) {
      PostMessageA(form->Handle(), kTestMessage, 0, 0);
      PostMessageA(form->Handle(), kCloseMessage, 0, 0);
    }
  };
  Application->Run();
  EXPECT_EQ(handled, (std::vector<unsigned>{kTestMessage, kCloseMessage}));
  auto shown = testing::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& box : shown) {
    EXPECT_EQ(box.Text, GetParam().ShownText);
    EXPECT_EQ(box.Caption, u"Test application");
    EXPECT_EQ(box.Flags, unsigned{mbIconError});
    EXPECT_EQ(box.Owner, form->Handle());
  }
}

// An exception that is neither the library's nor a standard one has no text to show, so its box is
// empty but still appears.
INSTANTIATE_TEST_SUITE_P(
    Thrown, ExceptionInLoopTest,
    ::testing::Values(TThrowCase{"LibraryException", [] { throw Exception(u"Сбой"); }, u"Сбой"},
                      TThrowCase{"StandardException", [] { throw std::runtime_error("bad"); },
                                 u"bad"},
                      TThrowCase{"AnythingElse", [] { throw 42; }, u""}),
    [](const auto& row) { return row.param.Name; });

class TimerTest : public TApplicationTest {
 protected:
  void SetUp() override {
    TApplicationTest::SetUp();
    // The driven clock is set before the timer is made, so the first interval of 1000 ms counts
    // from 0.
    SetClock(&FClock);
    FTimer = new TTimer(Application);
    FTimer->SetInterval(1000);
    FTimer->OnTimer = [this](TObject*) { ++FTicks; };
  }

  // Moves the clock to `milliseconds` and runs one pass of the loop.
  void At(std::int64_t milliseconds) {
    // Advance takes a difference while the tests give absolute times: At(1000) after At(999) moves
    // the clock by 1 ms. Times within a test must therefore not go backwards.
    FClock.Advance(milliseconds - FClock.Milliseconds());
    Application->ProcessMessages();
  }

  TDrivenClock FClock{0};
  TTimer* FTimer = nullptr;
  int FTicks = 0;
};

TEST_F(TimerTest, TicksOncePerIntervalEvenAfterALongStall) {
  At(999);
  EXPECT_EQ(FTicks, 0);
  At(1000);
  EXPECT_EQ(FTicks, 1);
  // The times 2000 to 5000 have all passed, yet only one tick comes. The next interval counts from
  // this late tick, so it is due at 6500 and not at 6000.
  At(5500);
  EXPECT_EQ(FTicks, 2);
  At(6499);
  EXPECT_EQ(FTicks, 2);
  At(6500);
  EXPECT_EQ(FTicks, 3);
}

TEST_F(TimerTest, DisableAndEnableRestartsAFullInterval) {
  At(600);
  FTimer->SetEnabled(false);
  // Enabling again at 600 makes the tick due at 1600 instead of 1000.
  FTimer->SetEnabled(true);
  At(1000);
  EXPECT_EQ(FTicks, 0);
  At(1599);
  EXPECT_EQ(FTicks, 0);
  At(1600);
  EXPECT_EQ(FTicks, 1);
}

TEST_F(TimerTest, EnablingAnEnabledTimerDoesNotPostponeIt) {
  At(600);
  // The timer is already running, so its tick stays due at 1000; a restart would have moved it to
  // 1600.
  FTimer->SetEnabled(true);
  At(1000);
  EXPECT_EQ(FTicks, 1);
}

TEST_F(TimerTest, ADisabledTimerNeverTicks) {
  FTimer->SetEnabled(false);
  At(10'000);
  EXPECT_EQ(FTicks, 0);
}

TEST_F(TimerTest, AutoAdvanceMovesTheClockToEachTickInsteadOfWaiting) {
  FClock.SetAutoAdvance(true);
  TForm* form = nullptr;
  Application->CreateForm(form);
  // Replaces the handler from SetUp, so this one has to count the ticks itself. The third closes
  // the main form, which ends Run.
  FTimer->OnTimer = [&](TObject*) {
    if (++FTicks == 3) {
      form->Close();
    }
  };
  Application->Run();
  EXPECT_EQ(FTicks, 3);
  // Three intervals of 1000 ms with nothing added: the clock jumps exactly to each due time.
  EXPECT_EQ(FClock.Milliseconds(), 3000);
}

}  // namespace
}  // namespace vcl::test
