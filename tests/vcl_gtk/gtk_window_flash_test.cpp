// The updater's real GTK window on a private X server and the private test
// LAN flashes a simulated decoder while the test keeps moving the window: the
// transfer must go on meanwhile, the decoder keep exactly the image, and the
// window end with "Запись завершена".
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "file_choice.h"
#include "native.h"
#include "private_display.h"
#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/testing/observed_form.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/test_lan.h"

namespace {

using zarvik::testing::RunUntil;

const TPrivateDisplay& Display() {
  static TPrivateDisplay display;
  return display;
}

void Click(vcl::TControl& button) {
  gtk_button_clicked(GTK_BUTTON(vcl::gtk::WidgetOf(button)));
}

// What stands in for the operator and for a hand on the title bar, run from
// GLib's loop, so also inside the window's own waits: it picks the image in
// the open dialog, answers message boxes and, while the progress bar shows a
// transfer under way, moves the window a step each time.
class TOperator {
 public:
  TOperator(TObservedForm& form, std::string imagePath)
      : FForm(form), FChoice(std::move(imagePath)) {
    FSource = g_timeout_add(20, &TOperator::Tick, this);
  }
  ~TOperator() { g_source_remove(FSource); }
  TOperator(const TOperator&) = delete;
  TOperator& operator=(const TOperator&) = delete;

  std::vector<std::string> Messages;
  // Progress positions seen at the moves the X server carried out.
  std::set<int> PositionsWhileMoved;
  int Moves = 0;

 private:
  static constexpr const char* kAnswered = "zarvik-answered";

  static gboolean Tick(gpointer self) {
    static_cast<TOperator*>(self)->Act();
    return G_SOURCE_CONTINUE;
  }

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
        // The box stays up until its loop has pumped every pending event: a
        // later tick must not count it again.
        g_object_set_data(G_OBJECT(item->data), kAnswered, GINT_TO_POINTER(1));
        gchar* text = nullptr;
        g_object_get(item->data, "text", &text, nullptr);
        Messages.push_back(text != nullptr ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
      }
    }
    g_list_free(windows);
    const int position = FForm.pbProgress->Position();
    if (position > 0 && position < 100) {
      Move(position);
    }
  }

  // One step to the side and back, alternately; a step counts once the window
  // stands where the previous one had put it.
  void Move(int position) {
    GtkWindow* window = GTK_WINDOW(vcl::gtk::WidgetOf(FForm));
    int left = 0;
    int top = 0;
    gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(window)), &left, &top);
    if (FAsked && left == FAskedLeft && top == FAskedTop) {
      ++Moves;
      PositionsWhileMoved.insert(position);
    }
    FAskedLeft = left + (Moves % 2 == 0 ? 7 : -7);
    FAskedTop = top + (Moves % 2 == 0 ? 5 : -5);
    FAsked = true;
    gtk_window_move(window, FAskedLeft, FAskedTop);
  }

  TObservedForm& FForm;
  zarvik::testing::TFileChoice FChoice;
  guint FSource = 0;
  bool FAsked = false;
  int FAskedLeft = 0;
  int FAskedTop = 0;
};

class GtkWindowFlashTest : public zarvik::testing::TTestLan {
 protected:
  void SetUp() override {
    // The X server stays in this process's own namespace; the window reaches
    // it by its socket's path from the test LAN's.
    if (!Display().Ready()) {
      GTEST_SKIP() << "skipped: Xvfb is not installed or did not start";
    }
    TTestLan::SetUp();
    if (IsSkipped()) {
      return;
    }
    setenv("DISPLAY", Display().Name().c_str(), 1);
    // No flash of another run is named in a box at the window's start.
    setenv("ZARVIK_FLASH_HISTORY", (FFiles.Path() / "flash-history").c_str(), 1);
    FApplication = std::make_unique<vcl::TApplication>(vcl::gtk::Backend());
    FApplication->CreateForm(FForm);
    mainForm = FForm;
  }

  void TearDown() override {
    if (FApplication != nullptr) {
      if (!FForm->Closed()) {
        FForm->Close();
      }
      FApplication.reset();
      mainForm = nullptr;
    }
    TTestLan::TearDown();
  }

  std::string DeviceLog() const {
    std::ifstream file(FImages.Path() / "devices.log");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Whether one line of the devices' log holds both texts.
  bool Logged(const std::string& first, const std::string& second) const {
    std::istringstream log(DeviceLog());
    for (std::string line; std::getline(log, line);) {
      if (line.find(first) != std::string::npos && line.find(second) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::vector<std::uint8_t> Stored(const std::string& address) const {
    std::ifstream file(FImages.Path() / (address + ".bin"), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::unique_ptr<vcl::TApplication> FApplication;
  TObservedForm* FForm = nullptr;
  zarvik::testing::TTemporaryDirectory FImages;
  zarvik::testing::TTemporaryDirectory FFiles;
};

// A decoder that reports every second, and a quiet one that reports only when
// probed: only the answers to the blocks move the transfer on, and a lost
// block is sent again before the link time-out ends its wait.
struct TDecoderCase {
  const char* Name;
  const char* Faults;
};

class GtkWindowFlashDecoderTest : public GtkWindowFlashTest,
                                  public ::testing::WithParamInterface<TDecoderCase> {};

TEST_P(GtkWindowFlashDecoderTest, FlashGoesOnWhileTheWindowIsMoved) {
  const std::string decoder = DeviceAddress();
  SpawnInDevices({ZARVIK_DEVSIM, "--host", zarvik::testing::kTestLanHostAddress, "--device",
                  "decoder@" + decoder + GetParam().Faults, "--image-dir", FImages.Path().string(),
                  "--log", (FImages.Path() / "devices.log").string()});
  // 128 blocks: many moves of the window fall into the transfer.
  const std::vector<std::uint8_t> image = zarvik::testing::SealedImage(128 * 1024, 21);
  const std::filesystem::path imagePath = FFiles.Path() / "firmware.bin";
  zarvik::testing::WriteFile(imagePath, image);
  TOperator hand(*FForm, imagePath.string());
  // Edit2 stays empty: the window's default device is the decoder.
  FForm->Show();

  const auto inUpdateMode = [&] {
    const auto found = FForm->States.find(zarvik::testing::ParseAddress(decoder));
    return found != FForm->States.end() && (found->second & 0x8000) != 0;
  };
  // The window's link is up once it has handled the decoder's first report.
  ASSERT_TRUE(RunUntil([&] { return !FForm->States.empty(); }))
      << "the window never handled a report of the decoder:\n"
      << DeviceLog();
  Click(*FForm->sSpeedButton1);
  ASSERT_TRUE(RunUntil(inUpdateMode)) << "the decoder never reported update mode:\n" << DeviceLog();
  Click(*FForm->sbSelectFile);
  ASSERT_TRUE(FForm->sbErase->Enabled());
  ASSERT_TRUE(hand.Messages.empty()) << hand.Messages.front();

  Click(*FForm->sbErase);
  ASSERT_TRUE(RunUntil([&] { return !hand.Messages.empty(); }))
      << "no box came after «Начать запись»:\n"
      << DeviceLog();
  EXPECT_EQ(hand.Messages, std::vector<std::string>{"Запись завершена"});
  EXPECT_GE(hand.PositionsWhileMoved.size(), 2u)
      << "the progress should advance while the window is moved (" << hand.Moves << " moves)";
  ASSERT_TRUE(RunUntil([&] { return Logged("\"event\":\"image\"", "\"device\":\"" + decoder); }))
      << "the decoder never restarted with the image:\n"
      << DeviceLog();
  EXPECT_EQ(Stored(decoder), image);
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, GtkWindowFlashDecoderTest,
    ::testing::Values(TDecoderCase{"Chatty", ""}, TDecoderCase{"Quiet", ",quiet"},
                      TDecoderCase{"QuietBlockLost", ",quiet,lose-first=9"},
                      TDecoderCase{"QuietAnswerLost", ",quiet,lose-first-answer=CMD_BLOCK_RESULT"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

}  // namespace
