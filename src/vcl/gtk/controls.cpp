// The controls as GTK widgets on their form's client area.
#include <algorithm>
#include <string>
#include <vector>

#include "native.h"

namespace vcl::gtk {
namespace {

TShiftState ShiftStateOf(guint state) {
  TShiftState shift;
  // GDK counts the middle button as 2 and the right one as 3. Other bits of the state, such as
  // Caps Lock, are dropped.
  const std::pair<guint, TShiftStateFlag> flags[] = {
      {GDK_SHIFT_MASK, ssShift},  {GDK_MOD1_MASK, ssAlt},      {GDK_CONTROL_MASK, ssCtrl},
      {GDK_BUTTON1_MASK, ssLeft}, {GDK_BUTTON3_MASK, ssRight}, {GDK_BUTTON2_MASK, ssMiddle},
  };
  for (const auto& [mask, flag] : flags) {
    if ((state & mask) != 0) {
      shift.Bits |= flag;
    }
  }
  return shift;
}

// The peer of TSpeedButton; TButton has TPushButtonPeer. The caption sits in a label of its own
// inside the button, so that the lines of a longer caption can be centred.
class TButtonPeer : public TWidgetPeer {
 public:
  explicit TButtonPeer(TSpeedButton& button)
      : TWidgetPeer(button, gtk_button_new()), FButton(button), FLabel(gtk_label_new("")) {
    gtk_label_set_justify(GTK_LABEL(FLabel), GTK_JUSTIFY_CENTER);
    gtk_container_add(GTK_CONTAINER(Widget()), FLabel);
    gtk_widget_show(FLabel);
    // A speed button never takes the keyboard focus.
    gtk_widget_set_can_focus(Widget(), FALSE);
    // A GTK button does not ask for pointer motion by itself, and without this OnMotion would not
    // be called.
    gtk_widget_add_events(Widget(), GDK_POINTER_MOTION_MASK);
    g_signal_connect(Widget(), "clicked", G_CALLBACK(OnClicked), this);
    g_signal_connect(Widget(), "motion-notify-event", G_CALLBACK(OnMotion), this);
  }

  void SyncWidget() override {
    SyncPlacement();
    SetLabelText(FLabel, FButton.Caption());
  }

 private:
  static void OnClicked(GtkButton*, gpointer self) {
    RunHandler([&] { static_cast<TButtonPeer*>(self)->FButton.Click(); });
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    RunHandler([&] {
      static_cast<TButtonPeer*>(self)->FButton.MouseMove(
          ShiftStateOf(event->state), static_cast<int>(event->x), static_cast<int>(event->y));
    });
    // FALSE lets GTK go on with its own handling of the event.
    return FALSE;
  }

  TSpeedButton& FButton;
  GtkWidget* FLabel;
};

class TLabelPeer : public TWidgetPeer {
 public:
  explicit TLabelPeer(TLabel& label) : TWidgetPeer(label, gtk_label_new("")), FLabel(label) {
    // GTK centres a label's text in its space by default; 0 and 0 put it at the top left of the
    // bounds.
    gtk_label_set_xalign(GTK_LABEL(Widget()), 0);
    gtk_label_set_yalign(GTK_LABEL(Widget()), 0);
  }

  void SyncWidget() override {
    SyncPlacement();
    SetLabelText(Widget(), FLabel.Caption());
  }

 private:
  TLabel& FLabel;
};

class TEditPeer : public TWidgetPeer {
 public:
  explicit TEditPeer(TEdit& edit) : TWidgetPeer(edit, gtk_entry_new()), FEdit(edit) {
    // The control's width decides, not a count of characters.
    gtk_entry_set_width_chars(GTK_ENTRY(Widget()), 1);
    g_signal_connect(Widget(), "changed", G_CALLBACK(OnChanged), this);
  }

  void SyncWidget() override {
    SyncPlacement();
    const std::string text = ToUtf8(FEdit.Text());
    // Typing comes back here through OnChanged, SetText and Changed with the text the entry
    // already shows. Setting it again would move the cursor, so only a different text is written.
    if (text != gtk_entry_get_text(GTK_ENTRY(Widget()))) {
      // gtk_entry_set_text emits "changed" too; the flag keeps OnChanged from sending the
      // program's own text back to the control.
      FSyncing = true;
      gtk_entry_set_text(GTK_ENTRY(Widget()), text.c_str());
      FSyncing = false;
    }
  }

 private:
  static void OnChanged(GtkEditable* entry, gpointer data) {
    auto* self = static_cast<TEditPeer*>(data);
    if (self->FSyncing) {
      return;
    }
    RunHandler([&] { self->FEdit.SetText(FromUtf8(gtk_entry_get_text(GTK_ENTRY(entry)))); });
  }

  TEdit& FEdit;
};

class TComboBoxPeer : public TWidgetPeer {
 public:
  explicit TComboBoxPeer(TComboBox& combo)
      : TWidgetPeer(combo, gtk_combo_box_text_new()), FCombo(combo) {
    // Long items are cut short instead of widening the box past its place.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(Widget()));
    for (GList* cell = cells; cell != nullptr; cell = cell->next) {
      g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    }
    g_list_free(cells);
    g_signal_connect(Widget(), "changed", G_CALLBACK(OnChanged), this);
  }

  void SyncWidget() override {
    SyncPlacement();
    // Both refilling the list and setting the active row can emit "changed". Without the flag, a
    // change made by the program would arrive in UserSelect as the user's choice.
    FSyncing = true;
    SyncItems();
    // Comes after SyncItems, because refilling the list loses the active row. An ItemIndex of -1
    // leaves no row active, as in GTK.
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(Widget())) != FCombo.ItemIndex()) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(Widget()), FCombo.ItemIndex());
    }
    FSyncing = false;
  }

 private:
  void SyncItems() {
    std::vector<String> items;
    for (int index = 0; index < FCombo.ItemCount(); ++index) {
      items.push_back(FCombo.Item(index));
    }
    // Compared with the items last shown, so a sync for a mere change of selection or position
    // does not rebuild the list.
    if (items == FShownItems) {
      return;
    }
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(Widget());
    gtk_combo_box_text_remove_all(box);
    for (const String& item : items) {
      gtk_combo_box_text_append_text(box, DisplayText(item).c_str());
    }
    FShownItems = std::move(items);
  }

  static void OnChanged(GtkComboBox* box, gpointer data) {
    auto* self = static_cast<TComboBoxPeer*>(data);
    const int index = gtk_combo_box_get_active(box);
    // A negative index means that no row is active, which is no choice to report.
    if (self->FSyncing || index < 0) {
      return;
    }
    RunHandler([&] { self->FCombo.UserSelect(index); });
  }

  TComboBox& FCombo;
  std::vector<String> FShownItems;
};

class TStatusBarPeer : public TWidgetPeer {
 public:
  explicit TStatusBarPeer(TStatusBar& bar)
      : TWidgetPeer(bar, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)), FBar(bar) {
    gtk_style_context_add_class(gtk_widget_get_style_context(Widget()), "vcl-statusbar");
  }

  void SyncWidget() override {
    SyncPlacement();
    // The widgets are first brought to the number of panels, added or removed at the end, so the
    // loop below finds a frame and a label for each index.
    while (static_cast<int>(FPanels.size()) < FBar.PanelCount()) {
      AddPanel();
    }
    while (static_cast<int>(FPanels.size()) > FBar.PanelCount()) {
      gtk_widget_destroy(FPanels.back().Frame);
      FPanels.pop_back();
    }
    for (int index = 0; index < FBar.PanelCount(); ++index) {
      const TStatusPanel& panel = FBar.Panel(index);
      // To GTK a width of -1 means the natural size, so a negative panel width is raised to 0. The
      // height is left natural on purpose.
      gtk_widget_set_size_request(FPanels[index].Frame, std::max(panel.Width, 0), -1);
      SetLabelText(FPanels[index].Label, panel.Text);
    }
  }

 private:
  struct TPanelWidgets {
    GtkWidget* Frame;
    GtkWidget* Label;
  };

  void AddPanel() {
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_box_pack_start(GTK_BOX(Widget()), frame, FALSE, FALSE, 0);
    // SyncPlacement shows only the bar itself, so a new frame and its label have to be shown here.
    gtk_widget_show_all(frame);
    FPanels.push_back({frame, label});
  }

  TStatusBar& FBar;
  std::vector<TPanelWidgets> FPanels;
};

class TProgressBarPeer : public TWidgetPeer {
 public:
  explicit TProgressBarPeer(TProgressBar& bar)
      : TWidgetPeer(bar, gtk_progress_bar_new()), FBar(bar) {}

  void SyncWidget() override {
    SyncPlacement();
    const int span = FBar.Max() - FBar.Min();
    // With a range of 10 to 50 and position 20 this is 10 / 40 = 0.25. An empty range gives 0
    // instead of a division by zero, and since TProgressBar clamps the position, the result stays
    // between 0 and 1.
    const double fraction = span > 0 ? double(FBar.Position() - FBar.Min()) / span : 0.0;
    // GTK redraws the bar on every set, and the transfer sets the same position
    // block after block.
    if (fraction != gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(Widget()))) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Widget()), fraction);
    }
  }

 private:
  TProgressBar& FBar;
};

class TPushButtonPeer : public TWidgetPeer {
 public:
  explicit TPushButtonPeer(TButton& button)
      : TWidgetPeer(button, gtk_button_new_with_label("")), FButton(button) {
    g_signal_connect(Widget(), "clicked", G_CALLBACK(OnClicked), this);
  }

  void SyncWidget() override {
    SyncPlacement();
    const std::string text = DisplayText(FButton.Caption());
    // Written only when it differs, so a sync for another property leaves the label alone.
    if (text != gtk_button_get_label(GTK_BUTTON(Widget()))) {
      gtk_button_set_label(GTK_BUTTON(Widget()), text.c_str());
    }
  }

 private:
  static void OnClicked(GtkButton*, gpointer self) {
    RunHandler([&] { static_cast<TPushButtonPeer*>(self)->FButton.Click(); });
  }

  TButton& FButton;
};

class TCheckBoxPeer : public TWidgetPeer {
 public:
  explicit TCheckBoxPeer(TCheckBox& box)
      : TWidgetPeer(box, gtk_check_button_new_with_label("")), FBox(box) {
    g_signal_connect(Widget(), "toggled", G_CALLBACK(OnToggled), this);
  }

  void SyncWidget() override {
    SyncPlacement();
    // Setting the active state emits "toggled" when it changes; the flag keeps a SetChecked by the
    // program from calling OnClick.
    FSyncing = true;
    const std::string text = DisplayText(FBox.Caption());
    if (text != gtk_button_get_label(GTK_BUTTON(Widget()))) {
      gtk_button_set_label(GTK_BUTTON(Widget()), text.c_str());
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget()), FBox.Checked());
    FSyncing = false;
  }

 private:
  static void OnToggled(GtkToggleButton* button, gpointer data) {
    auto* self = static_cast<TCheckBoxPeer*>(data);
    if (self->FSyncing) {
      return;
    }
    // GTK has flipped the button before this signal, so the new state is passed on. If the control
    // refuses it, UserToggle syncs at once and the button flips back, with FSyncing stopping the
    // second "toggled" from coming through here.
    RunHandler([&] { self->FBox.UserToggle(gtk_toggle_button_get_active(button) != FALSE); });
  }

  TCheckBox& FBox;
};

}  // namespace

TWidgetPeer::TWidgetPeer(TControl& control, GtkWidget* widget)
    : FControl(control), FWidget(GTK_WIDGET(g_object_ref_sink(widget))) {
  // Leads from a widget back to its control.
  g_object_set_data(G_OBJECT(FWidget), KControlKey, &control);
}

TWidgetPeer::~TWidgetPeer() {
  // Removes the handlers connected with this peer as their data, whatever the signal, and does so
  // first because destroying a widget can still emit some. The match is on the pointer value, so a
  // derived peer must keep TWidgetPeer as its first base and pass plain `this` when connecting.
  g_signal_handlers_disconnect_matched(FWidget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  // An orphaned widget has been destroyed already; only the peer's reference is left to give back.
  if (!FOrphaned) {
    gtk_widget_destroy(FWidget);
  }
  g_object_unref(FWidget);
}

void TWidgetPeer::Sync() {
  // A destroyed widget keeps only our reference: what it held (a status bar's
  // panels) may be freed already.
  if (!FOrphaned) {
    SyncWidget();
  }
}

// Brings over what all controls share; the SyncWidget of each peer here calls it before its own
// values. A widget whose parent is not a GtkFixed, or that has none yet, gets everything but the
// position.
void TWidgetPeer::SyncPlacement() {
  GtkWidget* parent = gtk_widget_get_parent(FWidget);
  if (GTK_IS_FIXED(parent)) {
    int left = 0;
    int top = 0;
    gtk_container_child_get(GTK_CONTAINER(parent), FWidget, "x", &left, "y", &top, nullptr);
    // A move makes the container lay itself out again, so it is left out when the place is the
    // same.
    if (left != FControl.Left() || top != FControl.Top()) {
      gtk_fixed_move(GTK_FIXED(parent), FWidget, FControl.Left(), FControl.Top());
    }
  }
  // Negative sizes are raised to 0, as GTK reads -1 as the natural size.
  gtk_widget_set_size_request(FWidget, std::max(FControl.Width(), 0),
                              std::max(FControl.Height(), 0));
  gtk_widget_set_sensitive(FWidget, FControl.Enabled());
  gtk_widget_set_visible(FWidget, FControl.Visible());
  // The focus chain belongs to the form and covers its other controls too, so it is redone only
  // when this control's tab order has changed. The new value is noted first, so a sync that comes
  // back here meanwhile does not start it again.
  if (FShownTabOrder != FControl.TabOrder()) {
    FShownTabOrder = FControl.TabOrder();
    if (TFormPeer* form = TFormPeer::Of(FControl)) {
      form->SyncFocusChain();
    }
  }
}

// Null for a control without a peer and for one whose peer is not a TWidgetPeer, so callers have
// to test the result.
GtkWidget* WidgetOf(const TControl& control) {
  auto* peer = dynamic_cast<const TWidgetPeer*>(control.Peer());
  return peer != nullptr ? peer->Widget() : nullptr;
}

// Reached through the control's NewPeer. CreatePeer stores the result and then calls Sync, which
// brings the control's present values to the widget.
std::unique_ptr<TControlPeer> TGtkBackend::CreateSpeedButtonPeer(TSpeedButton& button) {
  return Adopted<TButtonPeer>(button);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateLabelPeer(TLabel& label) {
  return Adopted<TLabelPeer>(label);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateEditPeer(TEdit& edit) {
  return Adopted<TEditPeer>(edit);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateComboBoxPeer(TComboBox& comboBox) {
  return Adopted<TComboBoxPeer>(comboBox);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateStatusBarPeer(TStatusBar& statusBar) {
  return Adopted<TStatusBarPeer>(statusBar);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateProgressBarPeer(TProgressBar& progressBar) {
  return Adopted<TProgressBarPeer>(progressBar);
}

// Mind the names: TButton gets TPushButtonPeer, while TButtonPeer serves TSpeedButton.
std::unique_ptr<TControlPeer> TGtkBackend::CreateButtonPeer(TButton& button) {
  return Adopted<TPushButtonPeer>(button);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateCheckBoxPeer(TCheckBox& checkBox) {
  return Adopted<TCheckBoxPeer>(checkBox);
}

}  // namespace vcl::gtk
