/*
 * Subclasses GtkFixed so that the preferred width and height come from two stored numbers instead
 * of from the children. SetClientAreaSize stores them and queues a resize, which makes GTK ask the
 * two overridden callbacks again.
 */
#include "client_area.h"

namespace {

struct TClientArea {
  // GObject needs the parent instance first, so that one pointer serves both as this type and as a
  // GtkFixed.
  GtkFixed Parent;
  int Width;
  int Height;
};

struct TClientAreaClass {
  GtkFixedClass ParentClass;
};

G_DEFINE_TYPE(TClientArea, t_client_area, GTK_TYPE_FIXED)

TClientArea* AsClientArea(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, t_client_area_get_type(), TClientArea);
}

void PreferredWidth(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = AsClientArea(widget)->Width;
}

void PreferredHeight(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = AsClientArea(widget)->Height;
}

void t_client_area_class_init(TClientAreaClass* type) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
  widget->get_preferred_width = PreferredWidth;
  widget->get_preferred_height = PreferredHeight;
}

void t_client_area_init(TClientArea* area) {
  area->Width = 0;
  area->Height = 0;
}

}  // namespace

namespace vcl::gtk {

GtkWidget* NewClientArea() {
  return GTK_WIDGET(g_object_new(t_client_area_get_type(), nullptr));
}

void SetClientAreaSize(GtkWidget* area, int width, int height) {
  TClientArea* self = AsClientArea(area);
  // An unchanged size queues no new layout, so callers may repeat the call freely.
  if (self->Width == width && self->Height == height) {
    return;
  }
  self->Width = width;
  self->Height = height;
  gtk_widget_queue_resize(area);
}

}  // namespace vcl::gtk
