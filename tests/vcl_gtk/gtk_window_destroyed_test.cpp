// The updater's GTK window, a process of its own on the private test LAN,
// loses its X window from outside in the middle of a flash, as a window
// manager's kill does: the process must end at once, by an exit and not a
// signal, and the decoder must receive nothing more from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "private_display.h"
#include "zarvik/testing/processes.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/test_lan.h"

// Last: Xlib's macros (None, Status) would clash with names above.
#include <X11/Xlib.h>

namespace {

const TPrivateDisplay& Display() {
  static TPrivateDisplay display;
  return display;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// How the window is taken away, by a client of the X server of its own.
struct TDestruction {
  const char* Name;
  void (*Destroy)(::Display* display, Window window);
  // The window's own exit statuses.
  std::set<int> ExitStatuses;
};

const TDestruction kDestructions[] = {
    // As xdotool windowkill and xkill -id: the server closes the window's
    // connection, and GDK ends the process as it does without a display.
    {"KilledClient", [](::Display* display, Window window) { XKillClient(display, window); }, {1}},
    // As a window manager that destroys the window itself: the form closes as
    // by its close button, and the updater ends normally; or a drawing request
    // already on its way meets the window gone, an X error on which GDK ends
    // the process itself.
    {"DestroyedWindow",
     [](::Display* display, Window window) { XDestroyWindow(display, window); },
     {0, 1}},
};

void PrintTo(const TDestruction& destruction, std::ostream* out) {
  *out << destruction.Name;
}

class GtkWindowDestroyedTest : public zarvik::testing::TTestLan,
                               public ::testing::WithParamInterface<TDestruction> {
 protected:
  void SetUp() override {
    if (!Display().Ready()) {
      GTEST_SKIP() << "skipped: Xvfb is not installed or did not start";
    }
    TTestLan::SetUp();
    if (IsSkipped()) {
      return;
    }
    setenv("DISPLAY", Display().Name().c_str(), 1);
    // A history of its own: a flash an earlier case left mid-way would greet
    // the window with a box at its start.
    setenv("ZARVIK_FLASH_HISTORY", (FFiles.Path() / "flash-history").c_str(), 1);
  }

  std::filesystem::path Log() const { return FFiles.Path() / "devices.log"; }

  // Waits until the decoder has received `count` blocks from the window.
  ::testing::AssertionResult AwaitBlocks(int count, pid_t window) const {
    const auto giveUp = std::chrono::steady_clock::now() + zarvik::testing::kProcessDeadline;
    for (;;) {
      int blocks = 0;
      for (const std::string& line : Lines(FileText(Log()))) {
        blocks += line.find("\"event\":\"recv\"") != std::string::npos &&
                  line.find("\"type\":\"block\"") != std::string::npos;
      }
      if (blocks >= count) {
        return ::testing::AssertionSuccess();
      }
      if (zarvik::testing::HasEnded(window) || std::chrono::steady_clock::now() > giveUp) {
        return ::testing::AssertionFailure()
               << "the decoder received " << blocks << " blocks, not " << count << ", "
               << (zarvik::testing::HasEnded(window) ? "before the window ended"
                                                     : "within the deadline");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  zarvik::testing::TTemporaryDirectory FFiles;
};

TEST_P(GtkWindowDestroyedTest, MidFlashEndsTheProcessAndItsSending) {
  const std::string decoder = DeviceAddress();
  const pid_t simulator =
      SpawnInDevices({ZARVIK_DEVSIM, "--host", zarvik::testing::kTestLanHostAddress, "--device",
                      "decoder@" + decoder, "--log", Log().string()});
  // 1 MiB: the transfer outlasts the test many times over.
  const std::filesystem::path image = FFiles.Path() / "firmware.bin";
  zarvik::testing::WriteFile(image, zarvik::testing::SealedImage(1024 * 1024, 5));
  const std::filesystem::path xidFile = FFiles.Path() / "window.xid";
  const pid_t window = SpawnInHost({GTK_WINDOW_AT_WORK, image.string(), xidFile.string()});
  ASSERT_TRUE(AwaitBlocks(3, window)) << FileText(Log());
  const Window xid = std::stoul(FileText(xidFile));

  // Held still while its window goes, so that what it sent before is told
  // apart from what it sends after.
  ASSERT_EQ(kill(window, SIGSTOP), 0);
  siginfo_t stopped{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(window), &stopped, WSTOPPED | WEXITED | WNOWAIT), 0);
  ASSERT_EQ(stopped.si_code, CLD_STOPPED) << "the window ended before its X window was taken";
  ::Display* display = XOpenDisplay(Display().Name().c_str());
  ASSERT_NE(display, nullptr) << "cannot reach " << Display().Name();
  GetParam().Destroy(display, xid);
  XSync(display, False);
  XCloseDisplay(display);
  ASSERT_TRUE(AwaitSentHandled(simulator, Log().string(), {decoder}));
  const std::size_t linesBefore = Lines(FileText(Log())).size();
  ASSERT_EQ(kill(window, SIGCONT), 0);

  const std::optional<siginfo_t> end = zarvik::testing::AwaitEnd(window);
  ASSERT_TRUE(end) << "the window's process went on without its X window";
  EXPECT_EQ(end->si_code, CLD_EXITED) << "ended by signal " << end->si_status;
  EXPECT_TRUE(GetParam().ExitStatuses.contains(end->si_status)) << "exit status " << end->si_status;
  ASSERT_TRUE(AwaitSentHandled(simulator, Log().string(), {decoder}));
  const std::vector<std::string> lines = Lines(FileText(Log()));
  const std::string fromWindow =
      std::string("\"peer\":\"") + zarvik::testing::kTestLanHostAddress + ":1309\"";
  for (std::size_t index = linesBefore; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    EXPECT_FALSE(line.find("\"event\":\"recv\"") != std::string::npos &&
                 line.find(fromWindow) != std::string::npos)
        << "the decoder received this after the window was gone: " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Destructions, GtkWindowDestroyedTest, ::testing::ValuesIn(kDestructions),
                         [](const auto& destruction) {
                           return std::string(destruction.param.Name);
                         });

}  // namespace
