// The probe of the loop's contract, for every backend's test (headers only, so
// that the Windows test program builds it without GoogleTest): a chain of
// wakes, each armed from a handler, as the update engine arms its pause after
// an answer. A wake is a timer of the whole milliseconds to a deadline in
// microseconds that sleeps the rest when it fires early, and acts only once
// the deadline has come: a timer that is not acted on, or a sleep that ends
// early, stops the chain for good, as it stops the engine. Each act posts a
// message whose handler arms the next wake, so posts from handlers are held to
// the contract as well. Nothing else is sent: the loop must wake by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "vcl/clock.h"
#include "vcl/vcl.h"

namespace zarvik::testing {

class TWakeChain {
 public:
  // Runs `onAct` after each act with the count so far; `links` acts end the
  // chain (0: never).
  TWakeChain(int links, std::function<void(int acted)> onAct)
      : FLinks(links),
        FOnAct(std::move(onAct)),
        FPosts([this](vcl::TMessage&) { Arm(); }),
        FTimer(nullptr) {
    FTimer.SetEnabled(false);
    FTimer.OnTimer = [this](vcl::TObject*) { Woken(); };
  }

  // From a handler on the main thread, as the engine is always armed.
  void Arm() {
    FDeadline = vcl::Clock().Microseconds() + kWakeMicroseconds;
    FTimer.SetInterval(static_cast<int>(kWakeMicroseconds / 1000));
    FTimer.SetEnabled(true);
  }

  int Acted() const { return FActed; }
  bool Finished() const { return FLinks > 0 && FActed >= FLinks; }

 private:
  // Half a millisecond beyond whole ones, so the timer comes early as often as
  // the engine's.
  static constexpr std::int64_t kWakeMicroseconds = 20'500;
  static constexpr unsigned kNextMessage = 0x8001;

  void Woken() {
    FTimer.SetEnabled(false);
    vcl::Clock().SleepUntil(FDeadline);
    if (vcl::Clock().Microseconds() < FDeadline) {
      return;
    }
    ++FActed;
    if (FOnAct) {
      FOnAct(FActed);
    }
    if (!Finished()) {
      vcl::PostMessageA(FPosts.Handle(), kNextMessage, 0, 0);
    }
  }

  int FLinks;
  std::function<void(int)> FOnAct;
  int FActed = 0;
  std::int64_t FDeadline = 0;
  vcl::TMessageTarget FPosts;
  vcl::TTimer FTimer;
};

// The loops a chain runs in: the application's own, a nested ProcessMessages
// as the window's flash waits in, and a message box of the main thread.
enum class TChainLoop { Plain, Nested, Box };

// Runs a chain of `links` wakes to its end in the application's loop, armed
// from a posted handler, with `loop` around it; `closeBox` ends the box. False
// when the hang guard came first: a wake was lost.
inline bool RunChain(TChainLoop loop, int links, std::chrono::milliseconds hangGuard,
                     const std::function<void()>& closeBox = {}) {
  bool guarded = false;
  std::unique_ptr<TWakeChain> chain;
  auto end = [&] {
    if (loop == TChainLoop::Box) {
      closeBox();
    } else if (loop == TChainLoop::Plain) {
      vcl::Application->Terminate();
    }
  };
  chain = std::make_unique<TWakeChain>(links, [&](int) {
    if (chain->Finished()) {
      end();
    }
  });
  vcl::TTimer guard(nullptr);
  guard.SetInterval(static_cast<int>(hangGuard.count()));
  guard.OnTimer = [&](vcl::TObject*) {
    guard.SetEnabled(false);
    guarded = true;
    end();
  };
  vcl::TMessageTarget start([&](vcl::TMessage&) {
    chain->Arm();
    if (loop == TChainLoop::Nested) {
      while (!chain->Finished() && !guarded) {
        vcl::Application->ProcessMessages();
        if (!chain->Finished() && !guarded) {
          vcl::Application->WaitForMessages(std::numeric_limits<int>::max());
        }
      }
    } else if (loop == TChainLoop::Box) {
      vcl::MessageBoxA(0, u"Цепочка пробуждений", u"Контракт цикла", vcl::mbOk);
    }
    if (loop != TChainLoop::Plain) {
      vcl::Application->Terminate();
    }
  });
  vcl::PostMessageA(start.Handle(), 0x8002, 0, 0);
  vcl::Application->Run();
  return chain->Finished() && !guarded;
}

}  // namespace zarvik::testing
