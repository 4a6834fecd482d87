// Start, stop and the event loop of the GTK backend.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "native.h"
#include "vcl/backends.h"

namespace vcl::gtk {
namespace {

std::atomic<bool> gRunning{false};
// Set by Wake until a wait has seen it, so a Wake before the wait still ends it.
std::atomic<bool> gWoken{false};
// Set by a wait whose poll found no source ready (only a Wake, or the bound),
// so the pump that follows it need not poll again. Main thread only.
bool gNothingReady = false;

// Some callbacks may be always ready; a bound keeps PumpEvents from never
// returning to the class library's own queue.
constexpr int KMaxDispatchesPerPump = 1000;

int PollTimeout(std::int64_t maxMilliseconds, int glibTimeout) {
  const int bound = static_cast<int>(std::clamp<std::int64_t>(maxMilliseconds, 0, INT_MAX));
  return glibTimeout < 0 ? bound : std::min(bound, glibTimeout);
}

// Without a session bus dconf cannot store what the file dialog remembers, and
// warns on the terminal at every change; such a machine keeps it for the run.
// A backend the user chose stays.
void KeepSettingsInMemoryWithoutASessionBus() {
  const std::string busSocket = std::string(g_get_user_runtime_dir()) + "/bus";
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
      !g_file_test(busSocket.c_str(), G_FILE_TEST_EXISTS)) {
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
  }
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
  // GLib names the program in its messages and keeps the debug log under its
  // name; without argv it would say "process".
  if (g_get_prgname() == nullptr) {
    g_set_prgname(program_invocation_short_name);
  }
  KeepSettingsInMemoryWithoutASessionBus();
  if (!gtk_init_check(nullptr, nullptr)) {
    // As any GTK program: without a display there is nothing to show.
    std::fprintf(stderr, "%s: cannot open the display\n", g_get_prgname());
    std::exit(EXIT_FAILURE);
  }
  InstallFormStyle();
  AllowWorkerMessageBoxes();
  gRunning.store(true, std::memory_order_release);
}

// Shown only when G_MESSAGES_DEBUG names the program (or is "all").
void TGtkBackend::WriteDebugLog(const std::string& utf8Text) {
  g_log(g_get_prgname(), G_LOG_LEVEL_DEBUG, "%s", utf8Text.c_str());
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
  if (std::exchange(gNothingReady, false)) {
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
    gNothingReady = !g_main_context_check(context, priority, fds.data(), count);
  }
  g_main_context_release(context);
  gWoken.store(false);
}

void TGtkBackend::Wake() {
  gWoken.store(true);
  g_main_context_wakeup(g_main_context_default());
}

}  // namespace vcl::gtk
