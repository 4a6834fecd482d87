// The track window on GTK under a private X server, on the test LAN with
// simulated decoders and scoreboards, driven as an operator drives it: Ctrl+T
// on the main window, clicks on its buttons and check boxes, Space on the
// list's rows, the file dialog and the question box. What it shows is read
// from the widgets, what it did from the devices and the flash history.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "file_choice.h"
#include "native.h"
#include "private_display.h"
#include "track_form.h"
#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/testing/flash_records.h"
#include "zarvik/testing/observed_form.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/test_lan.h"
#include "zarvik/update/history.h"
#include "zarvik/update/sha256.h"

namespace {

using zarvik::testing::RunUntil;

// The list's columns as its store holds them: the check box, whether the row
// is shown in full, then the texts.
constexpr int kCheckedColumn = 0;
// The numbering starts at 2 because the store's first two columns are the flags, so `kRun` comes
// out as 7. The order must follow the store's columns: `Cell` passes the value straight to GTK as
// a column index, and `Shown` reads that column as a string.
enum TColumn { kAddress = 2, kKind, kState, kScoreboardName, kLastFlash, kRun };

// The function-local static starts the X server on the first call and keeps that one server for
// the tests that follow in the process.
const TPrivateDisplay& Display() {
  static TPrivateDisplay display;
  return display;
}

// Works for check boxes too, since GTK's check button derives from its button; there a click flips
// the state and does not set it. The signal is emitted synchronously, so the handler has finished
// on return, including the loop of any modal dialog it opened. GTK emits it on an insensitive
// button as well, so a test that cares must check sensitivity itself.
void Click(vcl::TControl& control) {
  gtk_button_clicked(GTK_BUTTON(vcl::gtk::WidgetOf(control)));
}

// A key press to the window, which hands it to its focus.
void SendKey(GtkWidget* window, guint keyval, guint state) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // `gdk_event_free` drops a reference on the event's window, so the event has to be given one of
  // its own. The widget must already be realized, otherwise it has no GDK window to refer to.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = keyval;
  event->key.state = state;
  // GTK 3 expects a key event to carry its device. A hand-made event has none until the seat's
  // keyboard is set here.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(window))));
  // Delivered directly and not queued, so the key's handlers have run when `SendKey` returns.
  // `StartDevices` depends on this when it asks for the track form straight afterwards.
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

// The text GTK returns still belongs to the label; the conversion to `std::string` copies it, so
// it stays valid after the label changes.
std::string LabelText(vcl::TControl& label) {
  return gtk_label_get_text(GTK_LABEL(vcl::gtk::WidgetOf(label)));
}

std::string ButtonText(vcl::TControl& button) {
  return gtk_button_get_label(GTK_BUTTON(vcl::gtk::WidgetOf(button)));
}

// The operator at the dialogs, from GLib's loop, so also inside their own
// loops: picks the image in the file dialog and answers yes to every question
// and OK to any other box, keeping their texts.
class TOperator {
 public:
  explicit TOperator(std::string imagePath) : FChoice(std::move(imagePath)) {
    // The timer holds a bare pointer to this object and fires every 20 ms until it is removed.
    // That is why the class cannot be copied and why the destructor must remove the source.
    FSource = g_timeout_add(20, &TOperator::Tick, this);
  }
  ~TOperator() { g_source_remove(FSource); }
  TOperator(const TOperator&) = delete;
  TOperator& operator=(const TOperator&) = delete;

  // Both lists grow in the order the boxes appeared and are not cleared between steps, so a count
  // covers the operator's whole life, not only the latest click.
  std::vector<std::string> Questions;
  std::vector<std::string> Messages;

 private:
  static constexpr const char* kAnswered = "zarvik-answered";

  static gboolean Tick(gpointer self) {
    static_cast<TOperator*>(self)->Act();
    return G_SOURCE_CONTINUE;
  }

  // Looks at the application's toplevel windows on each tick. Invisible ones are passed over,
  // because GTK also lists windows that are not on screen. A file dialog gets a tick every time
  // and `TFileChoice` takes it from there, while a message box is answered once.
  void Act() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (!gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        continue;
      }
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data)) {
        FChoice.Tick(GTK_FILE_CHOOSER(item->data));
      } else if (GTK_IS_MESSAGE_DIALOG(item->data) &&
                 g_object_get_data(G_OBJECT(item->data), kAnswered) == nullptr) {
        Answer(GTK_MESSAGE_DIALOG(item->data));
      }
    }
    // The list belongs to the caller but the windows in it do not, so only the list itself is
    // freed.
    g_list_free(windows);
  }

  void Answer(GtkMessageDialog* dialog) {
    // The box stays up until its loop has pumped every pending event: a
    // later tick must not answer it again.
    g_object_set_data(G_OBJECT(dialog), kAnswered, GINT_TO_POINTER(1));
    gchar* text = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // `g_object_get` hands back a fresh copy of the string, which is why it is freed below once
    // the text is stored.
    g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
    const bool question = type == GTK_MESSAGE_QUESTION;
    (question ? Questions : Messages).push_back(text != nullptr ? text : "");
    g_free(text);
    // The response ends the dialog's own loop, and the click that opened the box then continues
    // with this answer. The text is stored before that, so it can be checked as soon as the click
    // returns.
    gtk_dialog_response(GTK_DIALOG(dialog), question ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  }

  zarvik::testing::TFileChoice FChoice;
  guint FSource = 0;
};

// Runs the application and its windows in the test's own thread, with the simulated devices in a
// separate process. Widgets change only while the loop is pumped, so tests wait with `RunUntil`
// for anything that arrives from the network and read directly what a click does at once.
class GtkTrackFormTest : public zarvik::testing::TTestLan {
 protected:
  void SetUp() override {
    if (!Display().Ready()) {
      GTEST_SKIP() << "skipped: Xvfb is not installed or did not start";
    }
    TTestLan::SetUp();
    // A skip inside the base `SetUp` returns only from that function, so it has to be checked here
    // before going on to build the application.
    if (IsSkipped()) {
      return;
    }
    // Both variables are set before the application is created, as GTK picks its display when it
    // is initialised. The last argument overwrites inherited values, which keeps the windows off
    // the user's screen and the flash history in this test's own directory.
    setenv("DISPLAY", Display().Name().c_str(), 1);
    setenv("ZARVIK_FLASH_HISTORY", History().c_str(), 1);
    FApplication = std::make_unique<vcl::TApplication>(vcl::gtk::Backend());
    FApplication->CreateForm(FForm);
    mainForm = FForm;
  }

  void TearDown() override {
    FOperator.reset();
    // GoogleTest calls `TearDown` after a skipped `SetUp` too, and then there is no application or
    // form to close.
    if (FApplication != nullptr) {
      if (!FForm->Closed()) {
        FForm->Close();
      }
      FApplication.reset();
      // The global would otherwise keep pointing at the form after the application is gone.
      mainForm = nullptr;
    }
    TTestLan::TearDown();
  }

  // `devices` as KIND@ADDRESS[,FAULT...], at the simulator's own pace; the
  // track window opens on Ctrl+T once the main window hears the first of them.
  void StartDevices(const std::vector<std::string>& devices,
                    const std::vector<std::uint8_t>& image) {
    std::vector<std::string> argv{ZARVIK_DEVSIM,
                                  "--host",
                                  zarvik::testing::kTestLanHostAddress,
                                  "--image-dir",
                                  FImages.Path().string(),
                                  "--log",
                                  Log()};
    for (const std::string& device : devices) {
      argv.push_back("--device");
      argv.push_back(device);
    }
    FSimulator = SpawnInDevices(argv);
    zarvik::testing::WriteFile(FFiles.Path() / "firmware.bin", image);
    // The operator is created only once the image file exists, and before any window is shown, so
    // that it is already ticking when the first dialog opens.
    FOperator = std::make_unique<TOperator>((FFiles.Path() / "firmware.bin").string());
    FForm->Show();
    ASSERT_TRUE(RunUntil([&] { return !FForm->States.empty(); }))
        << "the window never handled a report:\n"
        << DeviceLog();
    SendKey(vcl::gtk::WidgetOf(*FForm), GDK_KEY_t, GDK_CONTROL_MASK);
    FTrack = FForm->TrackForm();
    ASSERT_NE(FTrack, nullptr) << "Ctrl+T opened no track window";
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(vcl::gtk::WidgetOf(*FTrack)); }))
        << "the track window was not shown";
  }

  std::string Log() const { return (FImages.Path() / "devices.log").string(); }
  std::filesystem::path History() const { return FFiles.Path() / "flash-history"; }

  // Reads the whole log anew on each call, since the simulator keeps adding to it. A log that does
  // not exist yet gives an empty string.
  std::string DeviceLog() const {
    std::ifstream file(Log());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The list control's widget is a container; the tree view is its child.
  GtkTreeView* Tree() const {
    return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(vcl::gtk::WidgetOf(*FTrack->lvDevices))));
  }

  // The list as it is shown, a row's texts by its address.
  std::vector<std::string> ShownAddresses() const {
    std::vector<std::string> addresses;
    GtkTreeModel* model = gtk_tree_view_get_model(Tree());
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      addresses.push_back(Shown(iter, kAddress));
    }
    return addresses;
  }

  int RowOf(const std::string& address) const {
    const std::vector<std::string> addresses = ShownAddresses();
    for (std::size_t index = 0; index < addresses.size(); ++index) {
      if (addresses[index] == address) {
        return static_cast<int>(index);
      }
    }
    return -1;
  }

  // An unlisted device gives a marker text that differs from the empty text of a blank cell, so an
  // expectation of "" cannot pass merely because the row is missing.
  std::string Cell(const std::string& address, TColumn column) const {
    GtkTreeIter iter;
    const int row = RowOf(address);
    if (row < 0 ||
        !gtk_tree_model_iter_nth_child(gtk_tree_view_get_model(Tree()), &iter, nullptr, row)) {
      return "(not listed)";
    }
    return Shown(iter, column);
  }

  std::string Shown(GtkTreeIter& iter, int column) const {
    gchar* text = nullptr;
    // GTK returns a copy of the string that must be freed, and -1 ends the column list. A null
    // text reads as "".
    gtk_tree_model_get(gtk_tree_view_get_model(Tree()), &iter, column, &text, -1);
    std::string shown = text != nullptr ? text : "";
    g_free(text);
    return shown;
  }

  bool ShownChecked(const std::string& address) const {
    GtkTreeIter iter;
    // Must be a `gboolean`: GTK writes a whole int through the pointer, more than a C++ `bool`
    // holds. It starts false, so an address that is not listed reads as unchecked.
    gboolean checked = FALSE;
    if (gtk_tree_model_iter_nth_child(gtk_tree_view_get_model(Tree()), &iter, nullptr,
                                      RowOf(address))) {
      gtk_tree_model_get(gtk_tree_view_get_model(Tree()), &iter, kCheckedColumn, &checked, -1);
    }
    return checked != FALSE;
  }

  // The cursor to the device's row, then Space.
  void ToggleWithSpace(const std::string& address) {
    const int row = RowOf(address);
    ASSERT_GE(row, 0) << address << " is not listed";
    // `SendKey` targets the window, which passes the key to its focus widget, so the tree needs
    // the focus or Space would go elsewhere.
    gtk_widget_grab_focus(GTK_WIDGET(Tree()));
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(Tree(), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    SendKey(vcl::gtk::WidgetOf(*FTrack), GDK_KEY_space, 0);
  }

  void SelectImage() {
    // The file dialog runs inside this click, where the operator picks the image. Any box other
    // than a question that has appeared by then, such as a complaint about the file, fails the
    // test with its text.
    Click(*FTrack->btSelectFile);
    ASSERT_TRUE(FOperator->Messages.empty()) << FOperator->Messages.front();
  }

  // Starts the rollout through the question box and runs until it has ended.
  void Flash() {
    // Checked first because `Click` would trigger even a disabled button.
    ASSERT_TRUE(gtk_widget_get_sensitive(vcl::gtk::WidgetOf(*FTrack->btStart)));
    Click(*FTrack->btStart);
    // The operator has counted questions since `StartDevices`, so `Flash` can be used once in a
    // test.
    ASSERT_EQ(FOperator->Questions.size(), 1u) << "the start asks once";
    ASSERT_TRUE(FTrack->Running()) << "the answer yes started no rollout";
    ASSERT_TRUE(RunUntil([&] { return !FTrack->Running(); })) << "the rollout did not end:\n"
                                                              << Summary();
  }

  // The simulator keeps what a device was sent in its image directory, as the device's address
  // plus ".bin".
  std::vector<std::uint8_t> Stored(const std::string& address) const {
    return zarvik::testing::FileBytes(FImages.Path() / (address + ".bin"));
  }
  std::map<std::string, zarvik::update::TFlashRecord> LastFlashes() const {
    return zarvik::testing::LastFlashes(History());
  }
  std::map<std::string, int> CommandsReceived() const {
    std::istringstream log(DeviceLog());
    return zarvik::testing::CommandsReceived(log);
  }

  std::string Summary() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(
        GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(vcl::gtk::WidgetOf(*FTrack->mSummary)))));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string summary = text;
    g_free(text);
    return summary;
  }

  // The devices the summary names as perhaps left in update mode.
  std::set<std::string> NamedAsLeft() const {
    const std::string lead = "В режиме обновления могут остаться: ";
    const std::string summary = Summary();
    const std::size_t at = summary.find(lead);
    std::set<std::string> named;
    if (at == std::string::npos) {
      return named;
    }
    std::istringstream list(summary.substr(at + lead.size()));
    for (std::string name; std::getline(list, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(". \n") + 1);
      named.insert(name);
    }
    return named;
  }

  std::unique_ptr<vcl::TApplication> FApplication;
  TObservedForm* FForm = nullptr;
  // Borrowed from the main form, and null until `StartDevices` has opened the track window.
  TTrackForm* FTrack = nullptr;
  std::unique_ptr<TOperator> FOperator;
  // Holds the simulator's side, the stored images and the device log; `FFiles` holds the
  // operator's side, the firmware file and the flash history.
  zarvik::testing::TTemporaryDirectory FImages;
  zarvik::testing::TTemporaryDirectory FFiles;
  pid_t FSimulator = -1;
};

// Ten devices, of which nine are chosen: one refuses a block, eight must be written, and the
// unticked one must see no command, file or history entry. Each outcome is compared across the
// list, the summary, the devices and the history.
TEST_F(GtkTrackFormTest, TheCheckedDevicesOfATrackAreFlashedWithHonestOutcomes) {
  std::vector<std::string> decoders{DeviceAddress()};
  while (decoders.size() < 8) {
    decoders.push_back(AddDeviceAddress());
  }
  const std::vector<std::string> scoreboards{AddDeviceAddress(), AddDeviceAddress()};
  const std::string refusing = decoders[2];
  const std::string quiet = decoders[4];
  const std::string unticked = decoders[6];
  std::vector<std::string> devices;
  for (const std::string& decoder : decoders) {
    devices.push_back("decoder@" + decoder + (decoder == refusing ? ",refuse-block=3" : "") +
                      (decoder == quiet ? ",quiet" : ""));
  }
  devices.push_back("scoreboard@" + scoreboards[0] + ",name=Финиш");
  devices.push_back("scoreboard@" + scoreboards[1] + ",name=Старт");
  // 20 * 1024 + 77 is 20557, the size the label must show. It is no multiple of 1024, so the image
  // ends in a partial block.
  const std::vector<std::uint8_t> image = zarvik::testing::SealedImage(20 * 1024 + 77, 3);
  StartDevices(devices, image);

  // This order must equal the list's order by address, so the test counts on the LAN handing out
  // ascending addresses: decoders first, then scoreboards.
  std::vector<std::string> all = decoders;
  all.insert(all.end(), scoreboards.begin(), scoreboards.end());
  ASSERT_TRUE(RunUntil([&] {
    return ShownAddresses() == all && Cell(scoreboards[0], kScoreboardName) == "Финиш" &&
           Cell(scoreboards[1], kScoreboardName) == "Старт";
  })) << "the list, sorted by address, with the scoreboards' names, is not shown";
  for (const std::string& decoder : decoders) {
    EXPECT_EQ(Cell(decoder, kKind), "декодер") << decoder;
    EXPECT_EQ(Cell(decoder, kScoreboardName), "") << decoder;
  }
  for (const std::string& scoreboard : scoreboards) {
    EXPECT_EQ(Cell(scoreboard, kKind), "табло") << scoreboard;
  }

  SelectImage();
  const std::string sha256 = zarvik::update::Sha256Hex(image).substr(0, 12);
  EXPECT_EQ(LabelText(*FTrack->lImage), "firmware.bin, 20557 байт, SHA-256 " + sha256);
  Click(*FTrack->cbAllDecoders);
  Click(*FTrack->cbAllScoreboards);
  // Has to follow the check-all click, as Space flips the box: done earlier, it would tick this
  // row. Eight decoders and two scoreboards less this one make the 9 on the button.
  ToggleWithSpace(unticked);
  ASSERT_TRUE(RunUntil([&] { return !ShownChecked(unticked) && ShownChecked(decoders[7]); }))
      << "the rows' check boxes do not show the choice";
  EXPECT_EQ(ButtonText(*FTrack->btStart), "Записать в 9 устр.");
  Flash();
  // The device log and stored files belong to another process. Waiting until it has handled
  // everything sent keeps the checks below from reading them half-written.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log(), decoders));

  EXPECT_EQ(FOperator->Questions.front(), "Записать firmware.bin в 9 устройств(а)?");
  // The total counts finished devices, the failed one included.
  EXPECT_EQ(LabelText(*FTrack->lTotal), "9 / 9");
  const auto last = LastFlashes();
  for (const std::string& address : all) {
    if (address == unticked) {
      EXPECT_EQ(Cell(address, kRun), "");
      // Each call builds a new map, and indexing it with an address it lacks gives 0.
      EXPECT_EQ(CommandsReceived()[address], 0) << "the unticked decoder was sent a command";
      EXPECT_FALSE(std::filesystem::exists(FImages.Path() / (address + ".bin")));
      EXPECT_EQ(last.count(address), 0u) << "the unticked decoder has a history";
      continue;
    }
    ASSERT_EQ(last.count(address), 1u) << address << " has no history";
    EXPECT_EQ(last.at(address).ImageName, "firmware.bin");
    if (address == refusing) {
      // Blocks are counted from 0 and hold 1024 bytes, so refusing block 3 means offset 3 * 1024 =
      // 3072.
      EXPECT_EQ(Cell(address, kRun), "ошибка: the device refused the block at offset 3072");
      EXPECT_EQ(last.at(address).Outcome, "failed");
      continue;
    }
    EXPECT_EQ(Cell(address, kRun), "записано") << address;
    EXPECT_EQ(Stored(address), image) << address;
    EXPECT_EQ(last.at(address).Outcome, "flashed") << address;
  }
  EXPECT_NE(Summary().find(refusing +
                           "  ошибка: the device refused the block at offset 3072, 3072 "
                           "байт; the device is left in update mode and may hold part "
                           "of the image; flash it again with: zarvik-fw flash " +
                           (FFiles.Path() / "firmware.bin").string() + " --target " + refusing),
            std::string::npos)
      << Summary();
  EXPECT_EQ(NamedAsLeft(), std::set<std::string>{refusing}) << Summary();
  // The history's last flash is shown once the rollout is over.
  EXPECT_NE(Cell(decoders[0], kLastFlash).find("firmware.bin"), std::string::npos)
      << Cell(decoders[0], kLastFlash);
}

// All three decoders are of one kind, so a single one goes first. It fails, and the other two must
// stay untouched. The image is 8 blocks of 1024 bytes, long enough to reach the refused block 3.
TEST_F(GtkTrackFormTest, TheCanaryStopsTheRolloutWhenTheFirstDeviceFails) {
  const std::vector<std::string> decoders{DeviceAddress(), AddDeviceAddress(), AddDeviceAddress()};
  StartDevices({"decoder@" + decoders[0] + ",refuse-block=3", "decoder@" + decoders[1],
                "decoder@" + decoders[2]},
               zarvik::testing::SealedImage(8 * 1024, 4));
  ASSERT_TRUE(RunUntil([&] { return ShownAddresses() == decoders; }))
      << "the decoders are not listed";
  SelectImage();
  Click(*FTrack->cbAllDecoders);
  // A click flips the box, so the test counts on it starting clear.
  Click(*FTrack->cbOneOfEachKindFirst);
  Flash();
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log(), decoders));

  EXPECT_EQ(Cell(decoders[0], kRun), "ошибка: the device refused the block at offset 3072");
  for (const std::string& rest : {decoders[1], decoders[2]}) {
    // A chosen device that was never reached says so, unlike an unticked one, whose cell stays
    // empty.
    EXPECT_EQ(Cell(rest, kRun), "не начато") << rest;
    EXPECT_FALSE(std::filesystem::exists(FImages.Path() / (rest + ".bin"))) << rest;
    EXPECT_EQ(CommandsReceived()[rest], 0) << rest << " was sent a command";
  }
  EXPECT_EQ(NamedAsLeft(), std::set<std::string>{decoders[0]}) << Summary();
}

TEST_F(GtkTrackFormTest, CancelSendsNothingMoreAndNamesTheDevicesLeftInUpdateMode) {
  const std::vector<std::string> decoders{DeviceAddress(), AddDeviceAddress(), AddDeviceAddress(),
                                          AddDeviceAddress()};
  std::vector<std::string> devices;
  for (const std::string& decoder : decoders) {
    devices.push_back("decoder@" + decoder);
  }
  // 200 blocks of 1024 bytes leave the transfers far from done when the cancel comes at about
  // block 3.
  StartDevices(devices, zarvik::testing::SealedImage(200 * 1024, 5));
  ASSERT_TRUE(RunUntil([&] { return ShownAddresses() == decoders; }))
      << "the decoders are not listed";
  SelectImage();
  Click(*FTrack->cbAllDecoders);
  // Two at a time fixes who is where at the cancel: the first two decoders are under way and the
  // last two still wait.
  gtk_combo_box_set_active(GTK_COMBO_BOX(vcl::gtk::WidgetOf(*FTrack->cbParallel)), 1);  // two
  // Clicked directly because `Flash` would not return until the rollout had ended.
  Click(*FTrack->btStart);
  ASSERT_TRUE(FTrack->Running()) << "the answer yes started no rollout";
  // `rfind` from position 0 is a prefix test, and the space after the 3 keeps "блок 30" from
  // matching.
  ASSERT_TRUE(RunUntil([&] { return Cell(decoders[0], kRun).rfind("блок 3 ", 0) == 0; }))
      << Cell(decoders[0], kRun);
  // The engine runs on this thread: while it waits here, it sends nothing.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log(), decoders));
  const std::map<std::string, int> before = CommandsReceived();
  Click(*FTrack->btCancel);
  ASSERT_TRUE(RunUntil([&] { return !FTrack->Running(); })) << "the rollout did not end";
  // Anything sent after the cancel must have reached the log before the counts are compared, or a
  // late command would go unnoticed.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log(), decoders));

  EXPECT_EQ(CommandsReceived(), before) << "something was sent after the cancel";
  EXPECT_EQ(NamedAsLeft(), (std::set<std::string>{decoders[0], decoders[1]})) << Summary();
  for (const std::string& waiting : {decoders[2], decoders[3]}) {
    EXPECT_EQ(Cell(waiting, kRun), "не начато") << waiting;
  }
  // The named devices stay in update mode: their reports say so.
  for (const std::string& left : {decoders[0], decoders[1]}) {
    const std::uint32_t address = zarvik::testing::ParseAddress(left);
    // Waits for two more reports than counted so far, for example 9 when 7 have come. A report
    // already on its way at this point can then not be the only one judged.
    const int until = FForm->StateReports[address] + 2;
    ASSERT_TRUE(RunUntil([&] { return FForm->StateReports[address] >= until; }))
        << left << " reported no more";
    EXPECT_NE(FForm->States[address] & 0x8000, 0) << left << " left update mode";
  }
}

}  // namespace
