// Start, stop, the event loop and the look of the GTK backend.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backend.h"
#include "gtk_backend.h"
#include "peers.h"

namespace vcl::gtk {
namespace {

std::atomic<bool> gRunning{false};
// Set by Wake until a wait has seen it, so a Wake before the wait still ends it.
std::atomic<bool> gWoken{false};

// The form's look at 96 dpi: Tahoma 8 pt (or a close sans) and paddings small
// enough that every control keeps the size the form gives it.
const char* const KFormStyle = R"css(
.vcl-form, .vcl-form * { font-family: Tahoma, "DejaVu Sans", sans-serif; font-size: 8pt; }
.vcl-form button { min-height: 0; min-width: 0; padding: 1px 2px; }
.vcl-form entry { min-height: 0; min-width: 0; padding: 0 3px; }
.vcl-form combobox button { min-height: 0; min-width: 0; padding: 0 3px; }
.vcl-form combobox arrow { min-height: 0; min-width: 8px; }
.vcl-form progressbar { -GtkProgressBar-min-horizontal-bar-width: 1; }
.vcl-form progressbar trough, .vcl-form progressbar progress { min-width: 0; min-height: 13px; }
.vcl-form .vcl-statusbar frame label { padding: 0 3px; }
)css";

void InstallFormStyle() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, KFormStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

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
    backend::WaitForEvents(core::MillisecondsToNextTimer(KModalWaitBound));
    backend::PumpEvents();
    core::DispatchQueued();
  }
}

std::string DisplayText(const String& text) {
  std::string shown = ToUtf8(text);
  std::string::size_type at = 0;
  while ((at = shown.find("\r\n", at)) != std::string::npos) {
    shown.erase(at, 1);
  }
  return shown;
}

}  // namespace vcl::gtk

namespace vcl::backend {

void Initialize() {
  if (gtk::Running()) {
    return;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    // As any GTK program: without a display there is nothing to show.
    std::fprintf(stderr, "cannot open the display\n");
    std::exit(EXIT_FAILURE);
  }
  gtk::InstallFormStyle();
  gtk::AllowWorkerMessageBoxes();
  gtk::gRunning.store(true, std::memory_order_release);
}

void Shutdown() {
  if (!gtk::Running()) {
    return;
  }
  gtk::EndWorkerMessageBoxes();
  gtk::gRunning.store(false, std::memory_order_release);
  // Lets the callbacks of boxes that were ended or never shown run and free
  // what they hold.
  for (int count = 0; count < gtk::KMaxDispatchesPerPump; ++count) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      break;
    }
  }
}

std::unique_ptr<TControlPeer> CreatePeer(TControl& control) {
  return gtk::NewControlPeer(control);
}

void PumpEvents() {
  if (!gtk::Running()) {
    return;
  }
  for (int count = 0; count < gtk::KMaxDispatchesPerPump; ++count) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      break;
    }
  }
}

void WaitForEvents(std::int64_t maxMilliseconds) {
  if (!gtk::Running()) {
    return;
  }
  // One GLib iteration without its dispatch: whatever became ready is handled
  // by the next PumpEvents, so the wait itself runs no handler.
  if (gtk::gWoken.exchange(false)) {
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
    g_poll(fds.data(), static_cast<guint>(count), gtk::PollTimeout(maxMilliseconds, timeout));
    g_main_context_check(context, priority, fds.data(), count);
  }
  g_main_context_release(context);
  gtk::gWoken.store(false);
}

void Wake() {
  gtk::gWoken.store(true);
  g_main_context_wakeup(g_main_context_default());
}

bool ApplyStyle(const String& name) {
  GtkSettings* settings = gtk::Running() ? gtk_settings_get_default() : nullptr;
  if (name != u"Light" || settings == nullptr) {
    return false;
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  return true;
}

}  // namespace vcl::backend
