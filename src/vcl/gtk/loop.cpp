// Start, stop and the event loop of the GTK backend.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "native.h"
#include "vcl/backends.h"

namespace vcl::gtk {
namespace {

std::atomic<bool> gRunning{false};
// Set by Wake until a wait has seen it, so a Wake before the wait still ends it.
std::atomic<bool> gWoken{false};

// Some callbacks may be always ready; a bound keeps PumpEvents from never
// returning to the class library's own queue.
constexpr int KMaxDispatchesPerPump = 1000;

int PollTimeout(std::int64_t maxMilliseconds, int glibTimeout) {
  const int bound = static_cast<int>(std::clamp<std::int64_t>(maxMilliseconds, 0, INT_MAX));
  return glibTimeout < 0 ? bound : std::min(bound, glibTimeout);
}

}  // namespace

bool Running() {
  return gRunning.load(std::memory_order_acquire);
}

void RunModalLoop(const std::function<bool()>& finished) {
  // Native events are waited for with a bound, so a timer of the class
  // library is never late by more than this.
  constexpr std::int64_t KModalWaitBound = 500;
  // A box shown after the loop has ended (an error at the very end) still waits
  // for its answer; one that was up when the loop ended goes with it.
  auto loopEnded = [] { return Application != nullptr && Application->Terminated(); };
  const bool endsWithLoop = !loopEnded();
  while (!finished() && Running() && !(endsWithLoop && loopEnded())) {
    Backend().WaitForEvents(core::MillisecondsToNextTimer(KModalWaitBound));
    Backend().PumpEvents();
    core::DispatchQueued();
  }
}

TBackend& Backend() {
  // Never destroyed: workers that outlive the application may still wake it.
  static TGtkBackend* backend = new TGtkBackend;
  return *backend;
}

void TGtkBackend::Initialize() {
  if (Running()) {
    return;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    // As any GTK program: without a display there is nothing to show.
    std::fprintf(stderr, "cannot open the display\n");
    std::exit(EXIT_FAILURE);
  }
  InstallFormStyle();
  AllowWorkerMessageBoxes();
  gRunning.store(true, std::memory_order_release);
}

void TGtkBackend::Shutdown() {
  if (!Running()) {
    return;
  }
  EndWorkerMessageBoxes();
  gRunning.store(false, std::memory_order_release);
  // Lets the callbacks of boxes that were ended or never shown run and free
  // what they hold.
  for (int count = 0; count < KMaxDispatchesPerPump; ++count) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      break;
    }
  }
}

void TGtkBackend::PumpEvents() {
  if (!Running()) {
    return;
  }
  for (int count = 0; count < KMaxDispatchesPerPump; ++count) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      break;
    }
  }
}

void TGtkBackend::WaitForEvents(std::int64_t maxMilliseconds) {
  if (!Running()) {
    return;
  }
  // One GLib iteration without its dispatch: whatever became ready is handled
  // by the next PumpEvents, so the wait itself runs no handler.
  if (gWoken.exchange(false)) {
    return;
  }
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) {
    return;
  }
  gint priority = 0;
  if (!g_main_context_prepare(context, &priority)) {
    std::vector<GPollFD> fds(8);
    gint timeout = -1;
    gint count = 0;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(),
                                         static_cast<gint>(fds.size()))) >
           static_cast<gint>(fds.size())) {
      fds.resize(static_cast<std::size_t>(count));
    }
    g_poll(fds.data(), static_cast<guint>(count), PollTimeout(maxMilliseconds, timeout));
    g_main_context_check(context, priority, fds.data(), count);
  }
  g_main_context_release(context);
  gWoken.store(false);
}

void TGtkBackend::Wake() {
  gWoken.store(true);
  g_main_context_wakeup(g_main_context_default());
}

}  // namespace vcl::gtk
