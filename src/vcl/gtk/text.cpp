// The class library's UTF-16 texts as GTK shows them.
#include "native.h"

namespace vcl::gtk {

std::string DisplayText(const String& text) {
  std::string shown = ToUtf8(text);
  std::string::size_type at = 0;
  while ((at = shown.find("\r\n", at)) != std::string::npos) {
    shown.erase(at, 1);
  }
  return shown;
}

void SetLabelText(GtkWidget* label, const String& text) {
  const std::string shown = DisplayText(text);
  if (shown != gtk_label_get_text(GTK_LABEL(label))) {
    gtk_label_set_text(GTK_LABEL(label), shown.c_str());
  }
}

}  // namespace vcl::gtk
