// The GTK backend in one process on a private X server: places and sizes of
// the widgets, the fixed dialog frame, events in both directions, and message
// boxes from the main thread and from workers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_choice.h"
#include "native.h"
#include "private_display.h"
#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/wake_chain.h"

namespace {

using namespace vcl;

// Posted to the form while a box is up, to see the class library's queue go on.
constexpr unsigned KProbeMessage = 0x8000 + 40;

// Made on the first call and shared by all tests of the process, so the X server is started once
// and goes when the process ends.
const TPrivateDisplay& Display() {
  static TPrivateDisplay display;
  return display;
}

// Notes the number of every message before TForm handles it, so that a test can tell that its post
// got through the queue.
class TProbeForm : public TForm {
 public:
  explicit TProbeForm(TComponent* Owner) : TForm(Owner) {}
  void Dispatch(void* Message) override {
    Received.push_back(static_cast<TMessage*>(Message)->Msg);
    TForm::Dispatch(Message);
  }
  std::vector<unsigned> Received;
};

// One control of each kind at the places of the updater's window.
struct TSampleWindow {
  // Lays out the window whose numbers the tests repeat: a client area of 341 by 449, a status
  // panel 160 wide, two captions on speed buttons. The tab orders 1, 3 and 4 differ on purpose
  // from the order in which the controls are made, so TabMovesByTabOrder can tell the two apart.
  explicit TSampleWindow(TApplication& application) {
    application.CreateForm(Form);
    Form->SetCaption(u"Zarvik FW Updater");
    Form->SetClientSize(341, 449);
    TwoLineButton = new TSpeedButton(Form, Form);
    TwoLineButton->SetBounds(64, 64, 121, 49);
    TwoLineButton->SetCaption(u"Запустить режим\r\nобновления ПО");
    Button = new TSpeedButton(Form, Form);
    Button->SetBounds(200, 128, 121, 49);
    Button->SetCaption(u"Сброс");
    Label = new TLabel(Form, Form);
    Label->SetBounds(204, 362, 6, 13);
    Label->SetCaption(u"0");
    Edit = new TEdit(Form, Form);
    Edit->SetBounds(200, 24, 121, 21);
    Edit->SetTabOrder(3);
    Combo = new TComboBox(Form, Form);
    Combo->SetBounds(204, 64, 117, 21);
    Combo->SetTabOrder(4);
    StatusBar = new TStatusBar(Form, Form);
    StatusBar->SetBounds(0, 430, 341, 19);
    StatusBar->AddPanel(160, u"Декодер: отключен");
    Progress = new TProgressBar(Form, Form);
    Progress->SetBounds(64, 368, 121, 17);
    Progress->SetTabOrder(1);
  }

  // Filled in by CreateForm, which takes it by reference. None of these pointers owns anything:
  // the controls belong to the form, and the form to the application.
  TProbeForm* Form = nullptr;
  TSpeedButton* TwoLineButton;
  TSpeedButton* Button;
  TLabel* Label;
  TEdit* Edit;
  TComboBox* Combo;
  TStatusBar* StatusBar;
  TProgressBar* Progress;
};

using zarvik::testing::RunUntil;

// Connected with swapped arguments, so the counter comes first and the clock that sent the signal
// second.
void CountFrame(int* frames, GdkFrameClock*) {
  ++*frames;
}

// Searches GTK's toplevel windows, since the box is created inside the backend and no test holds a
// pointer to it. Gives null while no message dialog is visible; if there were several, the last in
// the list would win. The dialog is only borrowed.
GtkMessageDialog* OpenMessageDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_MESSAGE_DIALOG(item->data);
    }
  }
  // Frees the list's cells alone; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

std::string PrimaryText(GtkMessageDialog* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string result = text != nullptr ? text : "";
  // g_object_get hands out a copy of a string property, which the caller has to free once it has
  // been taken over.
  g_free(text);
  return result;
}

GtkMessageType MessageType(GtkMessageDialog* dialog) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "message-type", &type, nullptr);
  return type;
}

// Gives the button a motion event built by hand, so that the modifier bits and the coordinates are
// exactly those of the test, wherever the server's real pointer is.
void SendMotion(GtkWidget* button, guint state, double x, double y) {
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  // The event owns a reference to its window and gdk_event_free drops it, so one has to be taken
  // here. Without it the button's window would lose a reference with each event.
  event->motion.window = GDK_WINDOW(g_object_ref(gtk_button_get_event_window(GTK_BUTTON(button))));
  event->motion.x = x;
  event->motion.y = y;
  event->motion.state = state;
  // GTK expects an input event to name its device, and an event built by hand has none until it is
  // set.
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(button))));
  gtk_widget_event(button, event);
  gdk_event_free(event);
}

// A key press to the window, which hands it to its focus.
void SendKey(GtkWidget* window, guint keyval, guint state) {
  // As in SendMotion, the event needs its own reference to the window and a device, here the
  // keyboard. The window must be realized by now, or it has no GdkWindow to refer to.
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = keyval;
  event->key.state = state;
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(window))));
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

// Gives each test a running application with the sample window shown on the private display. There
// is no TearDown: the members free themselves, and a test that ends the application early just
// leaves them empty.
class GtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine without the X server skips the tests, while a server that is installed but does
    // not come up fails them.
    if (!Display().Installed()) {
      GTEST_SKIP() << "skipped: Xvfb is not installed";
    }
    ASSERT_TRUE(Display().Ready()) << Display().Problem();
    // Has to come before Open: GTK takes the name of its display from the environment when it
    // connects.
    setenv("DISPLAY", Display().Name().c_str(), 1);
    Open();
  }

  // The application and its window, shown.
  void Open() {
    // Both are let go before the new ones are made. Assigning alone would construct the second
    // application while the first still lived. The view goes first because its pointers lead into
    // what the application owns.
    FWindow.reset();
    FApplication.reset();
    FApplication = std::make_unique<TApplication>(gtk::Backend());
    FWindow = std::make_unique<TSampleWindow>(*FApplication);
    FWindow->Form->Show();
    // Show only starts the process: mapping and layout come in through the loop. Waiting for the
    // width of 341 as well as for the mapping keeps tests from reading sizes that are not yet
    // allocated.
    ASSERT_TRUE(RunUntil([&] {
      GtkWidget* area = gtk::ClientAreaOf(*FWindow->Form);
      return area != nullptr && gtk_widget_get_mapped(area) &&
             gtk_widget_get_allocated_width(area) == 341;
    }));
  }

  // Returns once GTK has laid out and drawn what changed, the X server has
  // handled any resize that asked for, and the window has taken in its answer:
  // a frame, a round trip to the server, and another frame.
  void Settle() {
    AwaitFrame();
    gdk_display_sync(gtk_widget_get_display(Window()));
    AwaitFrame();
  }

  // Waits for the end of a frame of the window's clock that begins after now.
  void AwaitFrame() {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(Window());
    int frames = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(CountFrame), &frames);
    // Asks for a frame even when nothing has to be redrawn; an idle clock would otherwise give no
    // signal to wait for.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    EXPECT_TRUE(RunUntil([&] { return frames > 0; })) << "the window drew no frame";
    // The handler writes to a local variable, so it must be gone before this method returns.
    g_signal_handler_disconnect(clock, handler);
  }

  GtkWidget* Widget(const TControl& control) { return gtk::WidgetOf(control); }
  GtkWidget* Window() { return Widget(*FWindow->Form); }
  TSampleWindow& Sample() { return *FWindow; }

  // Declared before the window's view and so destroyed after it.
  std::unique_ptr<TApplication> FApplication;
  std::unique_ptr<TSampleWindow> FWindow;  // only a view: the application owns the form
};

TEST_F(GtkWindowTest, EveryWidgetStandsAtItsControlsPlaceAndSize) {
  struct TCase {
    const TControl* Control;
    bool GrowsWithText;  // a label is as wide as its text, as an auto-sized one
  };
  const TCase cases[] = {
      {Sample().TwoLineButton, false}, {Sample().Button, false}, {Sample().Label, true},
      {Sample().Edit, false},          {Sample().Combo, false},  {Sample().StatusBar, false},
      {Sample().Progress, false},
  };
  GtkWidget* area = gtk::ClientAreaOf(*Sample().Form);
  for (const TCase& item : cases) {
    const TControl& control = *item.Control;
    GtkWidget* widget = Widget(control);
    ASSERT_NE(widget, nullptr);
    // Adds the GTK type of the widget to a failure message, since the cases carry no names.
    SCOPED_TRACE(G_OBJECT_TYPE_NAME(widget));
    int left = -1;
    int top = -1;
    // Places are compared relative to the client area, the origin that Left and Top count from,
    // not relative to the toplevel window.
    ASSERT_TRUE(gtk_widget_translate_coordinates(widget, area, 0, 0, &left, &top));
    EXPECT_EQ(left, control.Left());
    EXPECT_EQ(top, control.Top());
    EXPECT_EQ(gtk_widget_get_allocated_height(widget), control.Height());
    // The label was given a width of 6, so only a lower bound can be checked; its height must
    // still match exactly.
    if (item.GrowsWithText) {
      EXPECT_GE(gtk_widget_get_allocated_width(widget), control.Width());
    } else {
      EXPECT_EQ(gtk_widget_get_allocated_width(widget), control.Width());
    }
  }
}

TEST_F(GtkWindowTest, WindowIsAFixedDialogWithTheFormsClientArea) {
  GtkWindow* window = GTK_WINDOW(Window());
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  EXPECT_STREQ(gtk_window_get_title(window), "Zarvik FW Updater");
  // The size of the GDK window is what the X server was asked for, frame excluded, so it must
  // equal the form's client size.
  GdkWindow* native = gtk_widget_get_window(Window());
  EXPECT_EQ(gdk_window_get_width(native), 341);
  EXPECT_EQ(gdk_window_get_height(native), 449);

  // A long text in a label must not widen the window.
  Sample().Label->SetCaption(std::u16string(200, u'Ж'));
  // A wider window would show only after a layout and the server's answer. Read at once, the old
  // width would pass without proving anything.
  Settle();
  EXPECT_EQ(gdk_window_get_width(native), 341);
  EXPECT_EQ(gtk_widget_get_allocated_width(gtk::ClientAreaOf(*Sample().Form)), 341);
}

TEST_F(GtkWindowTest, TwoLineCaptionsBreakAndCentre) {
  // The caption is a label inside the button. Its text must come out with a plain line feed,
  // though the control's caption has a carriage return before it.
  GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(Widget(*Sample().TwoLineButton))));
  EXPECT_STREQ(gtk_label_get_text(label), "Запустить режим\nобновления ПО");
  EXPECT_EQ(gtk_label_get_justify(label), GTK_JUSTIFY_CENTER);
  EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(label)), 2);
  // The one-line caption is the counter-check: it must not be wrapped within the same width of
  // 121.
  GtkLabel* single = GTK_LABEL(gtk_bin_get_child(GTK_BIN(Widget(*Sample().Button))));
  EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(single)), 1);
}

TEST_F(GtkWindowTest, ClickAndMouseMoveReachTheButton) {
  TObject* clicked = nullptr;
  Sample().Button->OnClick = [&](TObject* sender) { clicked = sender; };
  gtk_button_clicked(GTK_BUTTON(Widget(*Sample().Button)));
  EXPECT_EQ(clicked, Sample().Button);

  // State is what GDK reports, Expected the set the handler should see. Shift with Mod1 has to
  // become ssShift and ssAlt, for example. The bits are compared as a whole, so a flag too many
  // fails as well as one too few.
  struct TCase {
    guint State;
    unsigned Expected;
  };
  const TCase cases[] = {
      {0, 0},
      {GDK_CONTROL_MASK, ssCtrl},  // the scoreboard variant of the update mode
      {GDK_SHIFT_MASK | GDK_MOD1_MASK, ssShift | ssAlt},
      {GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK, ssLeft | ssMiddle | ssRight},
  };
  for (const TCase& item : cases) {
    // Fresh in every round, with places no event has, so that a motion that never arrives cannot
    // pass on the values of the round before.
    TShiftState shift;
    int x = -1;
    int y = -1;
    Sample().TwoLineButton->OnMouseMove = [&](TObject*, TShiftState s, int mx, int my) {
      shift = s;
      x = mx;
      y = my;
    };
    // The place is relative to the button: 12, 30 must arrive as it is, without the button's own
    // offset of 64, 64 in the window.
    SendMotion(Widget(*Sample().TwoLineButton), item.State, 12, 30);
    EXPECT_EQ(shift.Bits, item.Expected) << "state " << item.State;
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 30);
  }
}

TEST_F(GtkWindowTest, EditAndControlShareTheirText) {
  GtkEntry* entry = GTK_ENTRY(Widget(*Sample().Edit));
  // Changing the entry directly stands for the user's typing and must reach the control; SetText
  // below tests the way back.
  gtk_entry_set_text(entry, "192.168.66.7");
  EXPECT_EQ(Sample().Edit->Text(), u"192.168.66.7");
  Sample().Edit->SetText(u"Адрес");
  EXPECT_STREQ(gtk_entry_get_text(entry), "Адрес");
}

TEST_F(GtkWindowTest, ComboFiresOnChangeOnlyForTheUsersChoice) {
  int changes = 0;
  Sample().Combo->OnChange = [&](TObject*) { ++changes; };
  Sample().Combo->AddItem(u"192.168.66.1 Декодер");
  Sample().Combo->AddItem(u"192.168.66.2 Консоль");
  // A choice made by code has to move the widget's selection without OnChange, although GTK sends
  // its "changed" signal for both.
  Sample().Combo->SetItemIndex(1);
  GtkComboBox* box = GTK_COMBO_BOX(Widget(*Sample().Combo));
  EXPECT_EQ(gtk_combo_box_get_active(box), 1);
  EXPECT_EQ(changes, 0);

  // Set on the widget behind the control's back, this counts as the user's choice: the index
  // follows and OnChange fires once.
  gtk_combo_box_set_active(box, 0);
  EXPECT_EQ(Sample().Combo->ItemIndex(), 0);
  EXPECT_EQ(changes, 1);

  // Removes the very item that is chosen. The widget's selection changes with it, and that change
  // must not be reported as a choice of the user, so the count stays at 1.
  Sample().Combo->DeleteItem(0);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(box), nullptr), 1);
  EXPECT_EQ(gtk_combo_box_get_active(box), Sample().Combo->ItemIndex());
  EXPECT_EQ(changes, 1);
}

TEST_F(GtkWindowTest, StatusBarProgressAndStateFollowTheControls) {
  GtkWidget* bar = Widget(*Sample().StatusBar);
  GList* panels = gtk_container_get_children(GTK_CONTAINER(bar));
  ASSERT_EQ(g_list_length(panels), 1u);
  // Kept after the list is freed, as the bar still owns it. The second text is read through the
  // same pointer, so setting a panel's text has to change the label in place and not rebuild the
  // panel.
  GtkWidget* panel = GTK_WIDGET(panels->data);
  g_list_free(panels);
  EXPECT_EQ(gtk_widget_get_allocated_width(panel), 160);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(panel)))),
               "Декодер: отключен");
  Sample().StatusBar->SetPanelText(0, u"Декодер: подключен");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(panel)))),
               "Декодер: подключен");

  // The control counts from 0 to 100 and GTK from 0 to 1, so 37 has to become 0.37.
  Sample().Progress->SetPosition(37);
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(Widget(*Sample().Progress))),
                   0.37);

  Sample().Button->SetEnabled(false);
  Sample().Label->SetVisible(false);
  EXPECT_FALSE(gtk_widget_get_sensitive(Widget(*Sample().Button)));
  EXPECT_FALSE(gtk_widget_get_visible(Widget(*Sample().Label)));
}

TEST_F(GtkWindowTest, ListRowsCheckBoxesAndMemoShowTheirStateAndTakeTheUser) {
  TForm& form = *Sample().Form;
  // Made after the window is shown, so it gets its widget at once and Widget(*list) can be used
  // without a wait.
  auto* list = new TListView(&form, &form);
  list->SetBounds(8, 8, 300, 100);
  list->AddColumn(u"Адрес", 100);
  list->AddColumn(u"Тип", 80);
  list->SetRows({TListRow{false, false, {u"192.168.66.1", u"декодер"}},
                 TListRow{true, true, {u"192.168.66.2", u"табло"}}});
  // The control's own widget is a container around the tree, so the tree is its child. The memo
  // below is built the same way.
  GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(Widget(*list))));
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 1));
  // These start as the opposite of what is expected, so a read that left them alone would fail.
  gboolean checked = FALSE;
  gboolean sensitive = TRUE;
  gchar* kind = nullptr;
  // Column 0 of the model is the tick and column 1 whether the row is sensitive; the texts start
  // at column 2. Column 3 is therefore the second text of the row. The string comes as a copy and
  // is freed below.
  gtk_tree_model_get(model, &iter, 0, &checked, 1, &sensitive, 3, &kind, -1);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(sensitive) << "a greyed row";
  EXPECT_STREQ(kind, "табло");
  g_free(kind);

  std::vector<int> toggled;
  list->OnCheck = [&](TObject*, int index) { toggled.push_back(index); };
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(gtk_tree_view_get_column(tree, 0)));
  ASSERT_NE(cells, nullptr);
  // Emits what a click on the tick sends: the first cell's "toggled" signal with the row's path as
  // text, "0" for the first row.
  g_signal_emit_by_name(cells->data, "toggled", "0");
  g_list_free(cells);
  EXPECT_EQ(toggled, std::vector<int>{0});
  EXPECT_TRUE(list->Row(0).Checked);
  // The iterator still stands on row 1; it has to move to row 0 to read what the toggle did to the
  // model.
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 0));
  gtk_tree_model_get(model, &iter, 0, &checked, -1);
  EXPECT_TRUE(checked);

  // Space ticks and unticks the row the cursor is on; Ctrl+Space is the tree's own.
  gtk_widget_grab_focus(GTK_WIDGET(tree));
  // The path's indices end with -1, so this is the row with index 1.
  GtkTreePath* second = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_view_set_cursor(tree, second, nullptr, FALSE);
  gtk_tree_path_free(second);
  // Row 1 starts ticked: the first space unticks it, the second ticks it again, and Ctrl+Space
  // must not toggle. That adds two entries for index 1 and leaves the row ticked.
  for (const guint state : {0u, 0u, static_cast<guint>(GDK_CONTROL_MASK)}) {
    SendKey(Window(), GDK_KEY_space, state);
  }
  EXPECT_EQ(toggled, (std::vector<int>{0, 1, 1}));
  EXPECT_TRUE(list->Row(1).Checked);

  auto* box = new TCheckBox(&form, &form);
  box->SetCaption(u"Все декодеры");
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  // Set by code, this reaches the widget without OnClick. The change made on the widget two lines
  // down counts as the user's and gives the one click expected.
  box->SetChecked(true);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(*box))));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget(*box)), FALSE);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 1) << "only the user's toggle";

  auto* memo = new TMemo(&form, &form);
  memo->SetText(u"192.168.66.1  записано\r\n192.168.66.2  прервано");
  GtkTextBuffer* buffer =
      gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(Widget(*memo)))));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  // The carriage return must not reach the text buffer, where it would be one more character at
  // the end of the line.
  EXPECT_STREQ(text, "192.168.66.1  записано\n192.168.66.2  прервано");
  g_free(text);

  auto* button = new TButton(&form, &form);
  button->SetCaption(u"Отмена");
  TObject* clicked = nullptr;
  button->OnClick = [&](TObject* sender) { clicked = sender; };
  // A TButton takes the focus, unlike the TSpeedButton that TabMovesByTabOrder looks at.
  EXPECT_TRUE(gtk_widget_get_can_focus(Widget(*button)));
  gtk_button_clicked(GTK_BUTTON(Widget(*button)));
  EXPECT_EQ(clicked, button);
}

TEST_F(GtkWindowTest, TheFormSeesCtrlAndALetterFirst) {
  std::vector<unsigned short> keys;
  Sample().Form->OnKeyDown = [&](TObject*, unsigned short& key, TShiftState shift) {
    if (shift.Contains(ssCtrl)) {
      keys.push_back(key);
      // Takes the key, so that the window does not hand it on to the focused widget.
      key = 0;
    }
  };
  // Small and capital T must both arrive as 'T', while Ctrl with a digit must not reach the
  // handler as a Ctrl key at all. Hence two entries for three presses.
  for (const guint keyval : {GDK_KEY_t, GDK_KEY_T, GDK_KEY_1}) {
    SendKey(Window(), keyval, GDK_CONTROL_MASK);
  }
  EXPECT_EQ(keys, (std::vector<unsigned short>{'T', 'T'})) << "letters only, as upper case";
}

TEST_F(GtkWindowTest, RightClickOpensTheWindowMenuWhoseItemsReachTheForm) {
  int chosen = 0;
  Sample().Form->AddWindowMenuItem(u"Вся трасса…", [&](TObject*) { ++chosen; });
  // The press goes to the window itself, at a place chosen by hand. The reference and the device
  // are needed for the same reasons as in SendMotion.
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Window())));
  event->button.button = GDK_BUTTON_SECONDARY;
  event->button.x = 10;
  event->button.y = 10;
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(Window()))));
  gtk_widget_event(Window(), event);
  gdk_event_free(event);

  GtkMenuItem* item = nullptr;
  GtkMenuShell* menu = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    // An open menu sits in a popup toplevel of its own, so it is found as the child of one of the
    // toplevels.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window->data));
    if (child != nullptr && GTK_IS_MENU(child)) {
      menu = GTK_MENU_SHELL(child);
      GList* items = gtk_container_get_children(GTK_CONTAINER(child));
      // The test added a single menu item, so the first one is the one to check. It belongs to the
      // menu and outlives the freeing of this list.
      item = items != nullptr ? GTK_MENU_ITEM(items->data) : nullptr;
      g_list_free(items);
    }
  }
  g_list_free(windows);
  ASSERT_NE(item, nullptr) << "no menu opened";
  EXPECT_STREQ(gtk_menu_item_get_label(item), "Вся трасса…");
  // Activating the item runs its handler before the call returns. The menu is then closed by hand,
  // as no real click does it.
  gtk_menu_item_activate(item);
  gtk_menu_shell_deactivate(menu);
  EXPECT_EQ(chosen, 1);
}

TEST_F(GtkWindowTest, ClosingTheWindowClosesTheFormAndEndsTheLoop) {
  bool closed = false;
  // Leaves the action as proposed, so the form does close; the flag only shows that it was asked.
  Sample().Form->OnClose = [&](TObject*, TCloseAction&) { closed = true; };
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Window())));
  // Sends the event the way GTK handles a close request from the window manager. Unless a handler
  // claims it, GTK answers by destroying the window, which the checks at the end rule out.
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_TRUE(closed);
  // Closing the form made by CreateForm ends the application. The loop is run until that shows,
  // instead of expecting it at once.
  EXPECT_TRUE(RunUntil([] { return Application->Terminated(); }));
  // The form, not GTK, decides when the window goes.
  EXPECT_TRUE(GTK_IS_WINDOW(Window()));
  EXPECT_FALSE(gtk_widget_get_visible(Window()));
}

TEST_F(GtkWindowTest, MainThreadBoxIsModalAndTheQueueGoesOn) {
  // While the box is up: post to the form, then answer the box once the post
  // has been handled.
  struct TScript {
    TProbeForm* Form;
    bool Posted = false;
  } script{Sample().Form};
  // MessageBoxA does not return until the box is answered, so the answer must come from inside its
  // nested loop. The timer goes through the script one step at a time: wait for the box, post,
  // wait for the post to be handled, then check and answer.
  const guint source = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<TScript*>(data);
        GtkMessageDialog* dialog = OpenMessageDialog();
        if (dialog == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        if (!self->Posted) {
          // A post that is refused leaves the flag false, and the next tick tries again.
          self->Posted = PostMessageA(self->Form->Handle(), KProbeMessage, 0, 0);
          return G_SOURCE_CONTINUE;
        }
        // Answering earlier would let the test end without showing that the queue is served while
        // the box is up.
        if (self->Form->Received.empty()) {
          return G_SOURCE_CONTINUE;
        }
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(PrimaryText(dialog), "Файл не выбран");
        EXPECT_EQ(MessageType(dialog), GTK_MESSAGE_ERROR);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Ошибка");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // Stays installed even after the answer: the test removes the source by its number, and
        // GLib complains about a number that no longer exists.
        return G_SOURCE_CONTINUE;
      },
      &script);
  const int result =
      MessageBoxA(Sample().Form->Handle(), u"Файл не выбран", u"Ошибка", mbIconError);
  // The timer holds a pointer to the local script, so it has to go before the function ends.
  g_source_remove(source);
  EXPECT_EQ(result, idOk);
  EXPECT_EQ(Sample().Form->Received, std::vector<unsigned>{KProbeMessage});
}

// The track window asks once before it flashes: the box has the two answers,
// and closing it answers no.
TEST_F(GtkWindowTest, QuestionBoxAnswersYesOrNo) {
  // Pairs what GTK reports with what the caller gets. The third case matters most: a box closed
  // without an answer must count as no, never as yes.
  const struct {
    gint Response;
    int Result;
  } cases[] = {
      {GTK_RESPONSE_YES, idYes},
      {GTK_RESPONSE_NO, idNo},
      {GTK_RESPONSE_DELETE_EVENT, idNo},  // closed by its title bar
  };
  for (const auto& testCase : cases) {
    struct TScript {
      gint Response;
      GtkMessageType Type = GTK_MESSAGE_OTHER;
    } script{testCase.Response};
    const guint source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<TScript*>(data);
          if (GtkMessageDialog* dialog = OpenMessageDialog()) {
            // Noted while the dialog exists and checked after the box has returned, when there is
            // no dialog left to ask.
            self->Type = MessageType(dialog);
            gtk_dialog_response(GTK_DIALOG(dialog), self->Response);
          }
          return G_SOURCE_CONTINUE;
        },
        &script);
    const int result = MessageBoxA(Sample().Form->Handle(), u"Записать в 3 устройства?",
                                   u"Вся трасса", mbYesNo | mbIconQuestion);
    g_source_remove(source);
    EXPECT_EQ(result, testCase.Result) << "response " << testCase.Response;
    EXPECT_EQ(script.Type, GTK_MESSAGE_QUESTION);
  }
}

// The loop's contract, as tests/vcl holds the headless backend to it: here the
// box's nested GTK loop as well.
TEST_F(GtkWindowTest, WakesArmedFromHandlersComeInEveryLoop) {
  using zarvik::testing::TChainLoop;
  struct TCase {
    const char* Name;
    TChainLoop Loop;
  };
  const TCase cases[] = {
      {"the application's loop", TChainLoop::Plain},
      {"a nested ProcessMessages", TChainLoop::Nested},
      {"a message box", TChainLoop::Box},
  };
  constexpr int kLinks = 50;
  // Handed to the chain so that the loop inside a box can be ended as well. It does nothing while
  // no box is open, so it can go along with the other two loops.
  const auto closeBox = [] {
    if (GtkMessageDialog* dialog = OpenMessageDialog()) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    }
  };
  for (const TCase& loop : cases) {
    EXPECT_TRUE(zarvik::testing::RunChain(loop.Loop, kLinks, zarvik::testing::kHangGuard, closeBox))
        << "a wake armed from a handler was lost in " << loop.Name;
    // Each loop ends with the application's; the next needs a fresh one.
    Open();
  }
}

TEST_F(GtkWindowTest, WorkerBoxLeavesTheWindowUsable) {
  std::atomic<int> result{0};
  std::thread worker([&] {
    // Blocks the worker until the box is answered, while the main thread has to stay free to
    // create the box and serve it.
    result = MessageBoxA(Sample().Form->Handle(), u"Запись завершена", u"", mbIconInformation);
  });
  ASSERT_TRUE(RunUntil([] { return OpenMessageDialog() != nullptr; }));
  GtkMessageDialog* dialog = OpenMessageDialog();
  // A box from a worker must not lock the window, in contrast to the modal one that the main
  // thread shows. The click below proves it in use.
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(PrimaryText(dialog), "Запись завершена");
  EXPECT_EQ(MessageType(dialog), GTK_MESSAGE_INFO);

  bool clicked = false;
  Sample().Button->OnClick = [&](TObject*) { clicked = true; };
  gtk_button_clicked(GTK_BUTTON(Widget(*Sample().Button)));
  EXPECT_TRUE(clicked);
  // Still the starting value, which is not idOk: the worker goes on waiting although the window
  // has been used.
  EXPECT_EQ(result.load(), 0);

  // The main thread runs no loop while it joins the worker, so the response itself has to release
  // it.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  worker.join();
  EXPECT_EQ(result.load(), idOk);
}

TEST_F(GtkWindowTest, ShutdownReleasesWorkersInBoxes) {
  std::atomic<int> shown{0};
  std::atomic<int> queued{0};
  std::thread shownWorker([&] { shown = MessageBoxA(0, u"Ошибка связи", u"Ошибка", mbIconError); });
  // Makes sure that the first box is really on the screen, so that the test covers both a box that
  // is shown and one that is waiting.
  ASSERT_TRUE(RunUntil([] { return OpenMessageDialog() != nullptr; }));
  // This one is still queued for the main thread when the application ends.
  std::thread queuedWorker([&] { queued = MessageBoxA(0, u"Второе", u"Ошибка", mbIconError); });
  FWindow.reset();
  // Must come before the joins. Nobody answers either box, so only the end of the application can
  // release the two workers, and each gets idCancel.
  FApplication.reset();
  shownWorker.join();
  queuedWorker.join();
  EXPECT_EQ(shown.load(), idCancel);
  EXPECT_EQ(queued.load(), idCancel);
  EXPECT_EQ(OpenMessageDialog(), nullptr);
}

TEST_F(GtkWindowTest, TabMovesByTabOrder) {
  GList* chain = nullptr;
  // GTK 3 marks its focus chain functions as deprecated; the warning is switched off around this
  // one call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_TRUE(
      gtk_container_get_focus_chain(GTK_CONTAINER(gtk::ClientAreaOf(*Sample().Form)), &chain));
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::vector<GtkWidget*> order;
  for (GList* item = chain; item != nullptr; item = item->next) {
    order.push_back(GTK_WIDGET(item->data));
  }
  g_list_free(chain);
  // Sorted by the tab orders 1, 3 and 4, though the progress bar was made last; gaps in the
  // numbers do not matter. The speed buttons, the label and the status bar must not appear.
  const std::vector<GtkWidget*> expected = {Widget(*Sample().Progress), Widget(*Sample().Edit),
                                            Widget(*Sample().Combo)};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(gtk_widget_get_can_focus(Widget(*Sample().Button)));
}

TEST_F(GtkWindowTest, OpenDialogFiltersAndReturnsTheChosenFile) {
  // A folder of its own: another run of this test must not remove the file.
  const zarvik::testing::TTemporaryDirectory folder;
  const std::filesystem::path file = folder.Path() / u8"прошивка.bin";
  // An empty file is enough, but it must exist: TFileChoice asks the file system whether the
  // chosen file and this one are the same.
  std::ofstream(file).close();
  // The path is needed as plain bytes in UTF-8, the form GTK's file names have here, so the
  // char8_t text is copied over byte by byte.
  const std::u8string name = file.u8string();
  const std::string path(name.begin(), name.end());
  struct TScript {
    zarvik::testing::TFileChoice Choice;
    std::string FilterName;
  } script{zarvik::testing::TFileChoice(path), ""};
  const guint source = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<TScript*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(item->data);
            // The filter's name is copied on the first tick that finds the dialog, because the
            // dialog is gone by the time it is checked.
            if (self->FilterName.empty()) {
              self->FilterName = gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser));
            }
            // Whether the dialog is answered yet need not be looked at: the timer runs on until
            // Execute has returned and the source is removed.
            self->Choice.Tick(chooser);
          }
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      &script);
  TOpenDialog dialog(nullptr);
  // The part before the bar is the name the user reads, the part after it the pattern. Only the
  // name is expected back as the filter's name.
  dialog.Filter = u"Файл прошивки|*.bin";
  const bool chosen = dialog.Execute();
  g_source_remove(source);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(ToUtf8(dialog.FileName), path);
  EXPECT_EQ(script.FilterName, "Файл прошивки");
}

// Closing the dialog with Escape, as a user does, leaves nothing on the
// terminal: no critical of a dialog freed before it was read, no warning of
// settings that cannot be stored without a session bus.
TEST_F(GtkWindowTest, OpenDialogClosedWithEscapeWarnsOfNothing) {
  ::testing::internal::CaptureStderr();
  const guint source = g_timeout_add(
      10,
      [](gpointer) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          // Waits until the dialog is on the screen; the "close" signal is the one that GTK binds
          // to Escape in a dialog.
          if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
              gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
            g_signal_emit_by_name(item->data, "close");
          }
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  TOpenDialog dialog(nullptr);
  dialog.Filter = u"Файл прошивки|*.bin";
  EXPECT_FALSE(dialog.Execute());
  g_source_remove(source);
  // What the dialog remembers is stored after it has gone.
  Settle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(GtkWindowTest, LightStyleApplies) {
  EXPECT_TRUE(TStyleManager::TrySetStyle(u"Light", false));
  // Starts as true, so a read that failed would not pass for the light variant.
  gboolean dark = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_FALSE(dark);
  // An unknown style is refused. Asking for no report matters here, since an error box would wait
  // for an answer that nobody gives.
  EXPECT_FALSE(TStyleManager::TrySetStyle(u"Carbon", false));
}

TEST_F(GtkWindowTest, ScreenshotForAPersonToLookAt) {
  Sample().Edit->SetText(u"192.168.66.1");
  Sample().Combo->AddItem(u"192.168.66.1 Декодер");
  Sample().Combo->SetItemIndex(0);
  Sample().Progress->SetPosition(40);
  // The picture is taken of the screen, so the new texts and the progress have to be drawn first.
  Settle();
  gchar* import = g_find_program_in_path("import");
  g_free(import);
  if (import == nullptr) {
    GTEST_SKIP() << "skipped: ImageMagick's import is not installed";
  }
  const std::string command = "DISPLAY=" + Display().Name() + " import -window root window.png";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The scoreboards' texts go to GLib's debug log under the program's name, so
// that G_MESSAGES_DEBUG=vcl_gtk_test (or all) shows them and nothing else does.
TEST_F(GtkWindowTest, DebugLogIsGLibsDebugLevelUnderTheProgramsName) {
  std::vector<std::string> logged;
  const auto keep = [](const gchar*, GLogLevelFlags, const gchar* message, gpointer lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(message);
  };
  // Listens to one domain and one level only. A message written under another name, or as a
  // warning, would miss it and leave the list empty.
  const guint handler = g_log_set_handler("vcl_gtk_test", G_LOG_LEVEL_DEBUG, keep, &logged);
  WriteDebugLog("SCOREBOARD:Finish");
  // The handler points to a local list, so it must not stay installed after the test.
  g_log_remove_handler("vcl_gtk_test", handler);
  EXPECT_EQ(logged, std::vector<std::string>{"SCOREBOARD:Finish"});
}

}  // namespace

// Starts neither GTK nor a display: the fixture does that once the private server's name is known.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
