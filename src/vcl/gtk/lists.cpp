// The list view and the memo: GTK widgets inside a scrolled window.
#include <cstdlib>
#include <string>
#include <vector>

#include "native.h"

namespace vcl::gtk {
namespace {

// Store columns: the check box, whether the row is shown in full (not
// greyed), then one text per column.
constexpr int kCheckedColumn = 0;
constexpr int kSensitiveColumn = 1;
constexpr int kFirstTextColumn = 2;
constexpr int kCheckBoxColumnWidth = 28;
// Rows that change many times a second (a rollout's progress) would have the
// window painted at the frame clock's rate: after a paint, the next waits this
// long, and the changes meanwhile are painted together.
constexpr gint64 kRepaintMicroseconds = 100000;

// Holds the window's painting back while a repaint would come too soon after
// the last; the list's rows themselves are written at once.
class TPaintThrottle {
 public:
  TPaintThrottle() = default;
  TPaintThrottle(const TPaintThrottle&) = delete;
  TPaintThrottle& operator=(const TPaintThrottle&) = delete;
  ~TPaintThrottle() { Release(); }

  void RowsChanged(GtkWidget* widget) {
    if (FFrozen != nullptr) {
      return;
    }
    const gint64 now = g_get_monotonic_time();
    if (now - FLastPaint >= kRepaintMicroseconds) {
      FLastPaint = now;
      return;
    }
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr) {
      return;
    }
    FFrozen = GDK_WINDOW(g_object_ref(window));
    gdk_window_freeze_updates(FFrozen);
    const gint64 wait = FLastPaint + kRepaintMicroseconds - now;
    FTimeout = g_timeout_add(static_cast<guint>((wait + 999) / 1000), OnTimeout, this);
  }

 private:
  static gboolean OnTimeout(gpointer data) {
    auto* self = static_cast<TPaintThrottle*>(data);
    self->FTimeout = 0;
    self->Release();
    self->FLastPaint = g_get_monotonic_time();
    return G_SOURCE_REMOVE;
  }

  void Release() {
    if (FTimeout != 0) {
      g_source_remove(FTimeout);
      FTimeout = 0;
    }
    if (FFrozen != nullptr) {
      if (!gdk_window_is_destroyed(FFrozen)) {
        gdk_window_thaw_updates(FFrozen);
      }
      g_object_unref(FFrozen);
      FFrozen = nullptr;
    }
  }

  GdkWindow* FFrozen = nullptr;
  guint FTimeout = 0;
  gint64 FLastPaint = 0;
};

GtkWidget* NewScrolled() {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  return scrolled;
}

class TListViewPeer : public TWidgetPeer {
 public:
  explicit TListViewPeer(TListView& list)
      : TWidgetPeer(list, NewScrolled()), FList(list), FTree(gtk_tree_view_new()) {
    gtk_container_add(GTK_CONTAINER(Widget()), FTree);
    // The tree's own Space only selects; a list of check boxes ticks with it.
    g_signal_connect(FTree, "key-press-event", G_CALLBACK(OnKeyPress), this);
    gtk_widget_show(FTree);
  }
  ~TListViewPeer() override {
    if (FStore != nullptr) {
      g_object_unref(FStore);
    }
  }

  void SyncWidget() override {
    // A rollout changes one row at a time, many times a second.
    if (FShownColumns == FList.ColumnCount() &&
        static_cast<int>(FShownRows.size()) == FList.RowCount() && FList.ChangedRow() >= 0) {
      FSyncing = true;
      if (RewriteRow(FList.ChangedRow())) {
        FPaintThrottle.RowsChanged(FTree);
      }
      FSyncing = false;
      return;
    }
    SyncPlacement();
    if (FShownColumns != FList.ColumnCount()) {
      MakeColumns();
    }
    FSyncing = true;
    SyncRows();
    FSyncing = false;
  }

 private:
  void MakeColumns() {
    std::vector<GType> types{G_TYPE_BOOLEAN, G_TYPE_BOOLEAN};
    types.insert(types.end(), static_cast<std::size_t>(FList.ColumnCount()), G_TYPE_STRING);
    if (FStore != nullptr) {
      g_object_unref(FStore);
    }
    FStore = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
    gtk_tree_view_set_model(GTK_TREE_VIEW(FTree), GTK_TREE_MODEL(FStore));
    while (GtkTreeViewColumn* old = gtk_tree_view_get_column(GTK_TREE_VIEW(FTree), 0)) {
      gtk_tree_view_remove_column(GTK_TREE_VIEW(FTree), old);
    }
    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    g_signal_connect(toggle, "toggled", G_CALLBACK(OnToggled), this);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(FTree), -1, "", toggle, "active",
                                                kCheckedColumn, nullptr);
    GtkTreeViewColumn* boxes = gtk_tree_view_get_column(GTK_TREE_VIEW(FTree), 0);
    gtk_tree_view_column_set_sizing(boxes, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(boxes, kCheckBoxColumnWidth);
    for (int index = 0; index < FList.ColumnCount(); ++index) {
      GtkCellRenderer* text = gtk_cell_renderer_text_new();
      GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
          DisplayText(FList.Column(index).Caption).c_str(), text, "text", kFirstTextColumn + index,
          "sensitive", kSensitiveColumn, nullptr);
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, FList.Column(index).Width);
      gtk_tree_view_column_set_resizable(column, TRUE);
      gtk_tree_view_append_column(GTK_TREE_VIEW(FTree), column);
    }
    // Every row as high as the first: a changed row is drawn again, not measured.
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(FTree), TRUE);
    FShownColumns = FList.ColumnCount();
    FShownRows.clear();
  }

  // In one call, so the view measures the row once, not once a column; only
  // what differs from `shown`, the row the store holds (null: a new row), as a
  // block of a rollout changes one text of its row.
  void SetRow(GtkTreeIter& iter, const TListRow& row, const TListRow* shown) {
    std::vector<gint> columns;
    std::vector<GValue> values;
    values.reserve(static_cast<std::size_t>(kFirstTextColumn + FList.ColumnCount()));
    auto add = [&](gint column, GType type) -> GValue& {
      columns.push_back(column);
      GValue& value = values.emplace_back();
      g_value_init(&value, type);
      return value;
    };
    if (shown == nullptr || shown->Checked != row.Checked) {
      g_value_set_boolean(&add(kCheckedColumn, G_TYPE_BOOLEAN), row.Checked ? TRUE : FALSE);
    }
    if (shown == nullptr || shown->Greyed != row.Greyed) {
      g_value_set_boolean(&add(kSensitiveColumn, G_TYPE_BOOLEAN), row.Greyed ? FALSE : TRUE);
    }
    for (int column = 0; column < FList.ColumnCount(); ++column) {
      const String& text = TextOf(row, column);
      if (shown == nullptr || TextOf(*shown, column) != text) {
        g_value_set_string(&add(kFirstTextColumn + column, G_TYPE_STRING),
                           DisplayText(text).c_str());
      }
    }
    gtk_list_store_set_valuesv(FStore, &iter, columns.data(), values.data(),
                               static_cast<gint>(columns.size()));
    for (GValue& value : values) {
      g_value_unset(&value);
    }
  }

  static const String& TextOf(const TListRow& row, int column) {
    static const String kNone;
    const auto at = static_cast<std::size_t>(column);
    return at < row.Texts.size() ? row.Texts[at] : kNone;
  }

  // The store's row `index` written as the list holds it; true when it differed.
  bool RewriteRow(int index) {
    const TListRow& row = FList.Row(index);
    TListRow& shown = FShownRows[static_cast<std::size_t>(index)];
    GtkTreeIter iter;
    if (shown == row ||
        !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(FStore), &iter, nullptr, index)) {
      return false;
    }
    SetRow(iter, row, &shown);
    shown = row;
    return true;
  }

  // Only the rows that changed are written, so a list of hundreds stays quick.
  void SyncRows() {
    GtkTreeModel* model = GTK_TREE_MODEL(FStore);
    bool changed = false;
    while (static_cast<int>(FShownRows.size()) > FList.RowCount()) {
      GtkTreeIter iter;
      gtk_tree_model_iter_nth_child(model, &iter, nullptr,
                                    static_cast<gint>(FShownRows.size()) - 1);
      gtk_list_store_remove(FStore, &iter);
      FShownRows.pop_back();
    }
    for (int index = 0; index < FList.RowCount(); ++index) {
      if (index < static_cast<int>(FShownRows.size())) {
        changed = RewriteRow(index) || changed;
        continue;
      }
      const TListRow& row = FList.Row(index);
      GtkTreeIter iter;
      gtk_list_store_append(FStore, &iter);
      SetRow(iter, row, nullptr);
      FShownRows.push_back(row);
      changed = true;
    }
    if (changed) {
      FPaintThrottle.RowsChanged(FTree);
    }
  }

  void Toggle(int index) {
    if (FSyncing || index < 0 || index >= FList.RowCount()) {
      return;
    }
    RunHandler([&] { FList.UserCheck(index, !FList.Row(index).Checked); });
  }

  static void OnToggled(GtkCellRendererToggle*, gchar* path, gpointer data) {
    static_cast<TListViewPeer*>(data)->Toggle(std::atoi(path));
  }

  static gboolean OnKeyPress(GtkWidget* tree, GdkEventKey* event, gpointer data) {
    const bool space = event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_KP_Space;
    if (!space || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) != 0) {
      return FALSE;
    }
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(tree), &path, nullptr);
    if (path == nullptr) {
      return FALSE;
    }
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    static_cast<TListViewPeer*>(data)->Toggle(index);
    return TRUE;
  }

  TListView& FList;
  GtkWidget* FTree;
  GtkListStore* FStore = nullptr;
  int FShownColumns = -1;
  std::vector<TListRow> FShownRows;
  TPaintThrottle FPaintThrottle;
};

class TMemoPeer : public TWidgetPeer {
 public:
  explicit TMemoPeer(TMemo& memo)
      : TWidgetPeer(memo, NewScrolled()), FMemo(memo), FView(gtk_text_view_new()) {
    // Read-only, with a cursor so that the keyboard selects and copies.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(FView), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(FView), TRUE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(FView), TRUE);
    gtk_container_add(GTK_CONTAINER(Widget()), FView);
    gtk_widget_show(FView);
  }

  void SyncWidget() override {
    SyncPlacement();
    if (FMemo.Text() != FShown) {
      FShown = FMemo.Text();
      const std::string text = DisplayText(FShown);
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(FView)), text.c_str(),
                               static_cast<gint>(text.size()));
    }
  }

 private:
  TMemo& FMemo;
  GtkWidget* FView;
  String FShown;
};

}  // namespace

std::unique_ptr<TControlPeer> TGtkBackend::CreateListViewPeer(TListView& listView) {
  return Adopted<TListViewPeer>(listView);
}

std::unique_ptr<TControlPeer> TGtkBackend::CreateMemoPeer(TMemo& memo) {
  return Adopted<TMemoPeer>(memo);
}

}  // namespace vcl::gtk
