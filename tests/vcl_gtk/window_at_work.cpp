// The updater's GTK window as a process of its own, flashing a decoder on the
// test LAN, for tests that act on it from outside as a window manager would.
// It picks IMAGE in the open dialog, starts the update mode, erases and then
// runs the application's loop as the updater does, until the window closes.
// Before the erase it writes its window's X id to XID_FILE.
// Usage: gtk_window_at_work IMAGE XID_FILE
// Exit status: the updater's; 3 when the flash could not be started.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "file_choice.h"
#include "native.h"
#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/testing/observed_form.h"
#include "zarvik/testing/run_until.h"

// Last: Xlib's macros (None, Status) would clash with names above.
#include <gdk/gdkx.h>

namespace {

using zarvik::testing::RunUntil;

// Chooses the image in the open dialog whenever one is up, from GLib's loop,
// so also inside the dialog's own.
class TChooser {
 public:
  explicit TChooser(std::string path) : FChoice(std::move(path)) {
    FSource = g_timeout_add(20, &TChooser::Tick, this);
  }
  ~TChooser() { g_source_remove(FSource); }
  TChooser(const TChooser&) = delete;
  TChooser& operator=(const TChooser&) = delete;

 private:
  static gboolean Tick(gpointer self) {
    static_cast<TChooser*>(self)->Act();
    return G_SOURCE_CONTINUE;
  }

  void Act() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
          gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        FChoice.Tick(GTK_FILE_CHOOSER(item->data));
      }
    }
    g_list_free(windows);
  }

  zarvik::testing::TFileChoice FChoice;
  guint FSource = 0;
};

void Click(vcl::TControl& button) {
  gtk_button_clicked(GTK_BUTTON(vcl::gtk::WidgetOf(button)));
}

int Fail(const char* what) {
  std::fprintf(stderr, "gtk_window_at_work: %s\n", what);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return Fail("usage: gtk_window_at_work IMAGE XID_FILE");
  }
  auto application = std::make_unique<vcl::TApplication>(vcl::gtk::Backend());
  TObservedForm* form = nullptr;
  application->CreateForm(form);
  mainForm = form;
  TChooser chooser(argv[1]);
  form->Show();
  // Edit2 stays empty: the window's default device is the decoder.
  if (!RunUntil([&] { return !form->States.empty(); })) {
    return Fail("the window never handled a report of the decoder");
  }
  Click(*form->sSpeedButton1);
  if (!RunUntil([&] { return form->LastStateWord && (*form->LastStateWord & 0x8000) != 0; })) {
    return Fail("the decoder never reported update mode");
  }
  Click(*form->sbSelectFile);
  if (!form->sbErase->Enabled()) {
    return Fail("the window did not take the image");
  }
  {
    std::ofstream xid(argv[2]);
    xid << gdk_x11_window_get_xid(gtk_widget_get_window(vcl::gtk::WidgetOf(*form))) << '\n';
  }
  // The transfer waits in a loop of its own inside Run's, as the updater's.
  Click(*form->sbErase);
  application->Run();
  application.reset();
  mainForm = nullptr;
  return 0;
}
