// What the GTK backend's files share, and what its smoke test reads.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "vcl/forms.h"

namespace vcl::gtk {

// True between Initialize and Shutdown.
bool Running();

// A modal loop of the main thread: native events, and the class library's
// posts, synchronised calls and timers, until `finished` answers true, the
// application's loop ends meanwhile, or the backend shuts down.
void RunModalLoop(const std::function<bool()>& finished);

// The widget behind a control, or null when it has none.
GtkWidget* WidgetOf(const TControl& control);
// The drawing area of a form, sized to its client area; null when it has none.
GtkWidget* ClientAreaOf(const TForm& form);
// The top-level window of the form with this handle, or null.
GtkWindow* WindowOf(HWND handle);

// UTF-8 for GTK, with Windows line breaks turned into plain ones.
std::string DisplayText(const String& text);

// Answers every worker's box with idCancel and closes them; later boxes of
// workers are answered with idCancel at once, until AllowWorkerMessageBoxes.
void EndWorkerMessageBoxes();
void AllowWorkerMessageBoxes();

}  // namespace vcl::gtk
