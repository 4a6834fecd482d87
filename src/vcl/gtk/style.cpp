// The look: the form's own at 96 dpi, and the light variant of the theme.
#include "native.h"

namespace vcl::gtk {
namespace {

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

}  // namespace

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

bool TGtkBackend::ApplyStyle(const String& name) {
  GtkSettings* settings = Running() ? gtk_settings_get_default() : nullptr;
  if (name != u"Light" || settings == nullptr) {
    return false;
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  return true;
}

}  // namespace vcl::gtk
