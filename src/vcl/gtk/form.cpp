// The form: a fixed-size dialog-style top-level window whose client area
// keeps the form's designed size.
#include <algorithm>
#include <vector>

#include "client_area.h"
#include "native.h"

namespace vcl::gtk {
namespace {

// The living form peers, searched by WindowOf. The list owns nothing: the constructor adds a peer
// and the destructor takes it out.
std::vector<TFormPeer*> gForms;

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer form) {
  // The data is the TForm itself, not its peer, unlike the handlers of the other controls.
  RunHandler([&] { static_cast<TForm*>(form)->Close(); });
  // The form decides when its window goes away.
  return TRUE;
}

// The form sees letter keys first, with the modifiers held, as a Windows form
// with KeyPreview does; other keys go to the focused control alone.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer form) {
  const guint key = gdk_keyval_to_upper(event->keyval);
  if (key < GDK_KEY_A || key > GDK_KEY_Z) {
    return FALSE;
  }
  TShiftState shift;
  shift.Bits |= (event->state & GDK_CONTROL_MASK) != 0 ? ssCtrl : 0u;
  shift.Bits |= (event->state & GDK_SHIFT_MASK) != 0 ? ssShift : 0u;
  shift.Bits |= (event->state & GDK_MOD1_MASK) != 0 ? ssAlt : 0u;
  bool taken = false;
  RunHandler([&] {
    taken = static_cast<TForm*>(form)->KeyDown(static_cast<unsigned short>('A' + (key - GDK_KEY_A)),
                                               shift);
  });
  return taken ? TRUE : FALSE;
}

void OnMenuItemActivated(GtkMenuItem* item, gpointer form) {
  const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "vcl-menu-index"));
  RunHandler([&] { static_cast<TForm*>(form)->WindowMenuItemClick(index); });
}

// The window's own menu, on a right-click that no control took.
gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* form = static_cast<TForm*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY ||
      form->WindowMenuItems().empty()) {
    return FALSE;
  }
  GtkWidget* menu = gtk_menu_new();
  for (std::size_t index = 0; index < form->WindowMenuItems().size(); ++index) {
    GtkWidget* item =
        gtk_menu_item_new_with_label(DisplayText(form->WindowMenuItems()[index].Caption).c_str());
    g_object_set_data(G_OBJECT(item), "vcl-menu-index", GINT_TO_POINTER(static_cast<int>(index)));
    g_signal_connect(item, "activate", G_CALLBACK(OnMenuItemActivated), form);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // Freed once it has closed.
  g_signal_connect(menu, "deactivate", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

// Connected to "realize" because the GDK window that takes these hints does not exist before then.
void OnFormRealized(GtkWidget* window, gpointer) {
  // A dialog frame: it can be moved and closed, never resized, minimised or
  // maximised.
  gdk_window_set_functions(gtk_widget_get_window(window),
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

}  // namespace

TFormPeer::TFormPeer(TForm& form)
    : TWidgetPeer(form, gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      FForm(form),
      FClientArea(NewClientArea()) {
  GtkWindow* window = GTK_WINDOW(Widget());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(Widget()), "vcl-form");
  gtk_container_add(GTK_CONTAINER(window), FClientArea);
  gtk_widget_show(FClientArea);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), &form);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), &form);
  gtk_widget_add_events(Widget(), GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(OnButtonPress), &form);
  g_signal_connect(window, "realize", G_CALLBACK(OnFormRealized), this);
  // Our own destruction disconnects it first.
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), this);
  gForms.push_back(this);
}

TFormPeer::~TFormPeer() {
  // Runs before the base destructor destroys the window, so WindowOf cannot return a window that
  // is going away.
  gForms.erase(std::remove(gForms.begin(), gForms.end(), this), gForms.end());
}

void TFormPeer::SyncWidget() {
  gtk_window_set_title(GTK_WINDOW(Widget()), ToUtf8(FForm.Caption()).c_str());
  SetClientAreaSize(FClientArea, FForm.ClientWidth(), FForm.ClientHeight());
  gtk_widget_set_sensitive(Widget(), FForm.Enabled());
  gtk_widget_set_visible(Widget(), FForm.Visible() && !FForm.Closed());
}

// GTK destroys a top-level window that the window system destroyed (a kill
// from outside), and its children after this: they are left alone from now on,
// and the form closes.
void TFormPeer::OnDestroy(GtkWidget*, gpointer self) {
  static_cast<TFormPeer*>(self)->WindowDestroyed();
}

void TFormPeer::WindowDestroyed() {
  GList* children = gtk_container_get_children(GTK_CONTAINER(FClientArea));
  for (GList* child = children; child != nullptr; child = child->next) {
    auto* control = static_cast<TControl*>(g_object_get_data(G_OBJECT(child->data), KControlKey));
    if (auto* peer = control != nullptr ? dynamic_cast<TWidgetPeer*>(control->Peer()) : nullptr) {
      peer->Orphan();
    }
  }
  g_list_free(children);
  Orphan();
  RunHandler([this] { FForm.WindowDestroyed(); });
}

void TFormPeer::Adopt(TWidgetPeer& peer) {
  if (Orphaned()) {
    peer.Orphan();
    return;
  }
  GtkWidget* widget = peer.Widget();
  if (gtk_widget_get_parent(widget) == nullptr) {
    gtk_fixed_put(GTK_FIXED(FClientArea), widget, peer.Control().Left(), peer.Control().Top());
  }
  SyncFocusChain();
}

// Builds the chain anew from the client area's children, so it needs no record of earlier orders.
// Controls with a negative TabOrder are left out.
void TFormPeer::SyncFocusChain() {
  std::vector<std::pair<int, GtkWidget*>> ordered;
  GList* children = gtk_container_get_children(GTK_CONTAINER(FClientArea));
  for (GList* child = children; child != nullptr; child = child->next) {
    auto* widget = static_cast<GtkWidget*>(child->data);
    auto* control = static_cast<TControl*>(g_object_get_data(G_OBJECT(widget), KControlKey));
    if (control != nullptr && control->TabOrder() >= 0) {
      ordered.emplace_back(control->TabOrder(), widget);
    }
  }
  g_list_free(children);
  // The sort is stable, so equal TabOrders keep the order in which the widgets were put on the
  // form. TabOrders 2, 0, -1, 0 give the second, the fourth and then the first widget.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Prepending from the back yields ascending order without walking the list for each entry. GTK
  // copies the chain, so this one is freed afterwards.
  GList* chain = nullptr;
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    chain = g_list_prepend(chain, it->second);
  }
  // GTK 3 has no other way to set the order in which Tab moves.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(FClientArea), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

TFormPeer* TFormPeer::Of(const TControl& control) {
  TForm* form = control.Parent();
  return form != nullptr ? dynamic_cast<TFormPeer*>(form->Peer()) : nullptr;
}

GtkWidget* ClientAreaOf(const TForm& form) {
  auto* peer = dynamic_cast<const TFormPeer*>(form.Peer());
  return peer != nullptr && !peer->Orphaned() ? peer->ClientArea() : nullptr;
}

GtkWindow* WindowOf(HWND handle) {
  for (TFormPeer* peer : gForms) {
    if (peer->Form().Handle() == handle && !peer->Orphaned()) {
      return GTK_WINDOW(peer->Widget());
    }
  }
  return nullptr;
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateFormPeer(TForm& form) {
  // The peer is not adopted by anything: a form is where the other widgets are put, and its
  // constructor enters it in gForms.
  return std::make_unique<TFormPeer>(form);
}

}  // namespace vcl::gtk
