// The open-file dialog, modal over the main form.
#include <string_view>

#include "native.h"

namespace vcl::gtk {
namespace {

// "Name|*.a;*.b|Other|*.c": a filter per pair, each pattern of a pair added.
void AddFilters(GtkFileChooser* chooser, const String& filter) {
  // The views below point into this string, so it has to live until the loop ends.
  const std::string text = ToUtf8(filter);
  std::string_view rest = text;
  while (!rest.empty()) {
    // Each round takes one name and one pattern list off the front. For "A|*.a;*.b|B|*.c" the
    // first round takes "A" and "*.a;*.b" and leaves "B|*.c". When no separator is left, substr
    // takes everything and the rest becomes empty, which ends the loop.
    const auto nameEnd = rest.find('|');
    const std::string_view name = rest.substr(0, nameEnd);
    rest = nameEnd == std::string_view::npos ? std::string_view() : rest.substr(nameEnd + 1);
    const auto patternsEnd = rest.find('|');
    std::string_view patterns = rest.substr(0, patternsEnd);
    rest =
        patternsEnd == std::string_view::npos ? std::string_view() : rest.substr(patternsEnd + 1);

    GtkFileFilter* fileFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(fileFilter, std::string(name).c_str());
    while (!patterns.empty()) {
      const auto end = patterns.find(';');
      gtk_file_filter_add_pattern(fileFilter, std::string(patterns.substr(0, end)).c_str());
      patterns = end == std::string_view::npos ? std::string_view() : patterns.substr(end + 1);
    }
    // The chooser takes over the new filter's floating reference, so nothing is freed here.
    gtk_file_chooser_add_filter(chooser, fileFilter);
  }
}

}  // namespace

bool TGtkBackend::ExecuteOpenDialog(TOpenDialog& dialog) {
  if (!Running()) {
    return false;
  }
  GtkWindow* owner = nullptr;
  if (Application != nullptr && Application->MainForm() != nullptr) {
    owner = WindowOf(Application->MainForm()->Handle());
  }
  GtkWidget* chooser =
      gtk_file_chooser_dialog_new("Открыть", owner, GTK_FILE_CHOOSER_ACTION_OPEN, "_Отмена",
                                  GTK_RESPONSE_CANCEL, "_Открыть", GTK_RESPONSE_ACCEPT, nullptr);
  // Escape or the window manager's close destroys the dialog before it
  // answers; a reference of our own keeps it to be read and let go here.
  g_object_ref(chooser);
  AddFilters(GTK_FILE_CHOOSER(chooser), dialog.Filter);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  // GTK_RESPONSE_NONE stands for "no answer yet". RunModalLoop may also return with it still set,
  // and that counts as not chosen.
  gint response = GTK_RESPONSE_NONE;
  auto onResponse =
      +[](GtkDialog*, gint answer, gpointer result) { *static_cast<gint*>(result) = answer; };
  g_signal_connect(chooser, "response", G_CALLBACK(onResponse), &response);
  gtk_widget_show(chooser);
  RunModalLoop([&] { return response != GTK_RESPONSE_NONE; });
  // The handler writes into a local variable, so it is disconnected before the dialog is destroyed
  // and the function returns.
  g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       &response);
  bool chosen = false;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The name comes in GLib's file name encoding, which need not be UTF-8, and is null when the
    // choice has no local path. Both strings are ours to free, and g_free accepts null.
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    gchar* utf8 =
        name != nullptr ? g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr) : nullptr;
    if (utf8 != nullptr) {
      dialog.FileName = FromUtf8(utf8);
      chosen = true;
    }
    g_free(utf8);
    g_free(name);
  }
  gtk_widget_destroy(chooser);
  g_object_unref(chooser);
  return chosen;
}

}  // namespace vcl::gtk
