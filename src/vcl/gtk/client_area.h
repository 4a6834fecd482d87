// A GtkFixed whose size is always the form's client area, whatever its
// children ask for: a label with a long text must not widen the window.
#pragma once

#include <gtk/gtk.h>

namespace vcl::gtk {

GtkWidget* NewClientArea();
void SetClientAreaSize(GtkWidget* area, int width, int height);

}  // namespace vcl::gtk
