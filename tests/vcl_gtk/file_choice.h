// A GTK file dialog answered as a user answers it, from a script's ticks:
// the file selected, then accepted once the dialog holds it. The dialog
// loads its folder in the background, so an answer given earlier would
// carry whatever it held by then.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zarvik::testing {

class TFileChoice {
 public:
  explicit TFileChoice(std::string path) : FPath(std::move(path)) {}

  // Over this many ticks the dialog is cancelled, so that a test fails on
  // its answer instead of hanging on the dialog.
  static constexpr int kMostTicks = 3000;

  // True once the dialog is answered.
  bool Tick(GtkFileChooser* chooser) {
    if (++FTicks > kMostTicks) {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      return true;
    }
    if (!FSelected) {
      FSelected = gtk_file_chooser_select_filename(chooser, FPath.c_str());
      return false;
    }
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    std::error_code error;
    const bool held = chosen != nullptr && std::filesystem::equivalent(FPath, chosen, error);
    g_free(chosen);
    if (!held) {
      return false;
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // The next dialog starts afresh.
    FSelected = false;
    FTicks = 0;
    return true;
  }

 private:
  std::string FPath;
  bool FSelected = false;
  int FTicks = 0;
};

}  // namespace zarvik::testing
