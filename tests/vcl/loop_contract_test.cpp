// The loop's contract on the headless backend: a wake armed and a post made
// from inside a handler are acted on at their time, in the application's loop
// and in a nested ProcessMessages, with nothing else to wake the loop. The
// same chain holds the GTK and Win32 backends (tests/vcl_gtk, tests/win32).
#include <gtest/gtest.h>

#include "fixture.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/wake_chain.h"

namespace vcl::test {
namespace {

using LoopContractTest = TApplicationTest;
using zarvik::testing::TChainLoop;

// Enough wakes that a race between arming and waiting shows.
constexpr int kLinks = 50;

TEST_F(LoopContractTest, WakesArmedFromHandlersComeInEveryLoop) {
  struct TCase {
    const char* Name;
    TChainLoop Loop;
  };
  const TCase cases[] = {
      {"the application's loop", TChainLoop::Plain},
      {"a nested ProcessMessages", TChainLoop::Nested},
  };
  for (const TCase& loop : cases) {
    EXPECT_TRUE(zarvik::testing::RunChain(loop.Loop, kLinks, zarvik::testing::kHangGuard))
        << "a wake armed from a handler was lost in " << loop.Name;
    // Each loop ends with the application's; the next needs a fresh one.
    delete Application;
    new TApplication(headless::Backend());
  }
}

}  // namespace
}  // namespace vcl::test
