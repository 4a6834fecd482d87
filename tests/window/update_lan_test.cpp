// A whole update through the headless window on the private test network:
// update mode, image, erase, transfer and restart of simulated devices, whose
// stored image must equal the file to the byte.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_form.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/testing/image_files.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/window_lan_test.h"
#include "zarvik/update/history.h"
#include "zarvik/update/image.h"
#include "zarvik/update/link_evidence.h"

namespace {

using zarvik::testing::ParseAddress;
using zarvik::testing::RunUntil;
using namespace std::chrono_literals;

class UpdateLanTest : public zarvik::testing::TWindowLanTest {
 protected:
  // The window's link time-out ends a transfer when the device has not been
  // heard for 3 s, which a machine stalled by sanitizers or load brings about
  // with a sound device. Off here (an interval of 0 never fires), a transfer
  // still ends by its bounded resends; the test of the time-out puts it back.
  void SetUp() override {
    TWindowLanTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    FWindowLinkTimeout = FForm->timeoutTimer->Interval();
    FForm->timeoutTimer->SetInterval(0);
  }

  void RestoreLinkTimeout() { FForm->timeoutTimer->SetInterval(FWindowLinkTimeout); }

  void MessageBoxShown(const vcl::testing::TShownMessageBox& box) override {
    // What the operator could reach while the box stands at the end.
    FEraseEnabledAtBox = FForm->sbErase->Enabled();
    FMessages.push_back(vcl::ToUtf8(box.Text));
    FCaptions.push_back(vcl::ToUtf8(box.Caption));
  }

  void StartDevices(const std::vector<std::string>& devices) {
    FSimulator =
        SpawnSimulator(ZARVIK_DEVSIM, FImages.Path(), FImages.Path() / "devices.log", devices);
    FForm->Show();
  }

  // Returns once the simulator has handled everything sent to `addresses` so far.
  void AwaitSentHandled(const std::vector<std::string>& addresses) {
    ASSERT_TRUE(TTestLan::AwaitSentHandled(FSimulator, (FImages.Path() / "devices.log").string(),
                                           addresses));
  }

  // Runs the loop until the window has handled `count` more state reports from
  // `address` (the devices report every 500 ms): whatever reached the window
  // before them has been handled too.
  bool AwaitStateReports(const std::string& address, int count) {
    const std::uint32_t reporter = ParseAddress(address);
    const int until = FForm->StateReports[reporter] + count;
    if (RunUntil([&] { return FForm->StateReports[reporter] >= until; })) {
      return true;
    }
    ADD_FAILURE() << "the window did not hear " << count << " more state reports from " << address;
    return false;
  }

  std::optional<std::uint16_t> StateOf(const std::string& address) const {
    const auto found = FForm->States.find(ParseAddress(address));
    return found == FForm->States.end() ? std::nullopt : std::optional(found->second);
  }

  // Does `ask` until `done` holds. A request or its answer may be lost on the
  // way, so the request goes again after a while without the answer; asking
  // twice does no harm, and a slow machine only makes the test ask more often.
  static bool AskUntil(const std::function<void()>& ask, const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + zarvik::testing::kHangGuard;
    do {
      ask();
      if (RunUntil(done, 3s)) {
        return true;
      }
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
  }

  bool EnterUpdateMode(const std::string& address, bool scoreboard) {
    const auto ask = [&] {
      FForm->sSpeedButton1->MouseMove(vcl::TShiftState{scoreboard ? vcl::ssCtrl : 0u}, 1, 1);
      FForm->sSpeedButton1->Click();
    };
    if (AskUntil(ask, [&] { return (StateOf(address).value_or(0) & 0x8000) != 0; })) {
      return true;
    }
    ADD_FAILURE() << "the window last saw state " << StateOf(address).value_or(0)
                  << "; the devices' log:\n"
                  << DeviceLog();
    return false;
  }

  void SelectImage(const std::vector<std::uint8_t>& image) {
    const vcl::String path =
        zarvik::update::testing::WriteImageFile(FFiles.Path() / "firmware.bin", image);
    vcl::testing::SetOpenDialogHook([path](vcl::TOpenDialog& dialog) {
      dialog.FileName = path;
      return true;
    });
    FForm->sbSelectFile->Click();
  }

  // Erases and transfers until the operator hears the outcome; the erase is
  // asked for again when its acknowledgement does not come.
  std::string Write() {
    FMessages.clear();
    AskUntil([&] { FForm->sbErase->Click(); }, [&] { return !FMessages.empty(); });
    return FMessages.empty() ? std::string() : FMessages.back();
  }

  // Erases and waits for the outcome however long the device takes to answer.
  std::string WriteOnce() {
    FMessages.clear();
    FForm->sbErase->Click();
    RunUntil([&] { return !FMessages.empty(); });
    return FMessages.empty() ? std::string() : FMessages.back();
  }

  // The simulator's record of everything the devices did, one JSON object a line.
  std::string DeviceLog() const {
    std::ifstream file(FImages.Path() / "devices.log");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The lines of the devices' log about `address`, for a failure's message.
  std::string DeviceLogOf(const std::string& address) const {
    std::istringstream log(DeviceLog());
    std::string lines;
    for (std::string line; std::getline(log, line);) {
      if (line.find("\"device\":\"" + address + "\"") != std::string::npos &&
          line.find("ZARVIKO") == std::string::npos) {
        lines += line + '\n';
      }
    }
    return lines;
  }

  std::filesystem::path StoredImage(const std::string& address) const {
    return FImages.Path() / (address + ".bin");
  }

  // The device keeps the image at its restart and then logs it; a restart lost
  // on the way is asked for again with the reset button.
  std::vector<std::uint8_t> StoredAfterRestart(const std::string& address) {
    const std::string kept = "\"event\":\"image\"";
    const std::string device = "\"device\":\"" + address + "\"";
    const auto written = [&] {
      std::istringstream log(DeviceLog());
      for (std::string line; std::getline(log, line);) {
        if (line.find(kept) != std::string::npos && line.find(device) != std::string::npos) {
          return true;
        }
      }
      return false;
    };
    if (!RunUntil(written, 3s) && !AskUntil([&] { FForm->sSpeedButton2->Click(); }, written)) {
      return {};
    }
    std::ifstream file(StoredImage(address), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The window's flash history, a flash a record.
  std::vector<zarvik::update::TFlashRecord> Flashes() const {
    std::string error;
    const auto history = zarvik::update::ReadFlashHistory(HistoryFile(), error);
    EXPECT_TRUE(history) << error;
    return history ? history->Records : std::vector<zarvik::update::TFlashRecord>{};
  }

  std::vector<std::string> FMessages;
  std::vector<std::string> FCaptions;
  bool FEraseEnabledAtBox = true;
  int FWindowLinkTimeout = 0;
  zarvik::update::testing::TTemporaryDirectory FImages;
  zarvik::update::testing::TTemporaryDirectory FFiles;
  pid_t FSimulator = -1;
};

TEST_F(UpdateLanTest, DecoderTakesTheImageAndRestarts) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(20 * 1024 + 301, 1);
  SelectImage(image);

  EXPECT_EQ(Write(), "Запись завершена");
  EXPECT_FALSE(FEraseEnabledAtBox) << "the erase stays locked until the transfer has ended";
  EXPECT_TRUE(FForm->sbErase->Enabled());
  EXPECT_EQ(FForm->pbProgress->Position(), 100);
  EXPECT_EQ(StoredAfterRestart(decoder), image);
  const auto flashes = Flashes();
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0].Device, decoder);
  EXPECT_EQ(flashes[0].Kind, "decoder");
  EXPECT_EQ(flashes[0].Outcome, "flashed");
  EXPECT_EQ(flashes[0].ImageName, "firmware.bin");
  EXPECT_EQ(flashes[0].BytesWritten, image.size());
}

TEST_F(UpdateLanTest, NamedScoreboardTakesTheImageAndRestarts) {
  const std::string scoreboard = AddDeviceAddress();
  StartDevices({"scoreboard@" + scoreboard + ",name=Финиш"});
  FForm->Edit1->SetText(u"Финиш");
  FForm->Edit2->SetText(vcl::FromUtf8(scoreboard + ":2309"));
  ASSERT_TRUE(EnterUpdateMode(scoreboard, true));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(12 * 1024, 2);
  SelectImage(image);

  EXPECT_EQ(Write(), "Запись завершена");
  EXPECT_EQ(StoredAfterRestart(scoreboard), image);
  const auto flashes = Flashes();
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0].Device, scoreboard + ":2309");
  EXPECT_EQ(flashes[0].Kind, "scoreboard");
  EXPECT_EQ(flashes[0].Outcome, "flashed");
}

// Lost datagrams are made good by resends; duplicated answers must not accept
// a block the device has not seen, which it would refuse.
TEST_F(UpdateLanTest, LossyLinkStillDeliversTheExactImage) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder + ",drop-in=5,drop-out=5,dup=10"});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(30 * 1024 + 77, 3);
  SelectImage(image);

  EXPECT_EQ(Write(), "Запись завершена");
  EXPECT_EQ(StoredAfterRestart(decoder), image);
}

// Refusals and erase acknowledgements from a third host, and erase
// acknowledgements from the device's own address during the transfer, neither
// fail it nor start a second one (which the device would refuse).
TEST_F(UpdateLanTest, StrayAnswersDuringTheTransferChangeNothing) {
  const std::string decoder = DeviceAddress();
  const std::string intruder = AddDeviceAddress();
  const zarvik::net::SocketHandle intruderSocket = OpenDeviceSocket(intruder, 1309);
  const zarvik::net::SocketHandle echoSocket = OpenDeviceSocket(decoder, 5309);
  StartDevices({"decoder@" + decoder});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(16 * 1024 + 5, 4);
  SelectImage(image);

  std::atomic<bool> stop{false};
  std::thread strays([&] {
    const zarvik::CommandFrame refusal = zarvik::MakeCommandFrame(zarvik::CMD_BLOCK_RESULT, 1);
    const zarvik::CommandFrame erased = zarvik::MakeCommandFrame(zarvik::CMD_ERASE, 0);
    const zarvik::TEndpoint host{
        zarvik::TIpv4Address(ParseAddress(zarvik::testing::kTestLanHostAddress)), 1309};
    while (!stop.load()) {
      zarvik::net::SendTo(intruderSocket, refusal.data(), refusal.size(), host);
      zarvik::net::SendTo(intruderSocket, erased.data(), erased.size(), host);
      zarvik::net::SendTo(echoSocket, erased.data(), erased.size(), host);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string outcome = Write();
  // Acknowledgements after the end start nothing either.
  EXPECT_TRUE(AwaitStateReports(decoder, 2));
  stop.store(true);
  strays.join();
  EXPECT_TRUE(AwaitStateReports(decoder, 2));

  EXPECT_EQ(FMessages, std::vector<std::string>{"Запись завершена"});
  EXPECT_EQ(outcome, "Запись завершена");
  EXPECT_EQ(StoredAfterRestart(decoder), image);
}

// The window closes while a block waits: the transfer ends there, without
// another block, a restart or a message, and the history keeps the flash as
// interrupted.
TEST_F(UpdateLanTest, ClosingTheWindowDuringTheTransferEndsItSilently) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  SelectImage(zarvik::update::testing::SealedImage(200 * 1024, 5));
  vcl::TTimer* closer = new vcl::TTimer(FForm);
  closer->SetInterval(1000);
  closer->OnTimer = [this](vcl::TObject*) {
    if (FForm->pbProgress->Position() > 0) {
      FForm->Close();
    }
  };

  FMessages.clear();
  FForm->sbErase->Click();
  ASSERT_TRUE(RunUntil([&] { return FForm->Closed(); }));
  const int progress = FForm->pbProgress->Position();
  // Once the link has closed its sockets, the window can send nothing more.
  ASSERT_TRUE(RunUntil([] {
    return zarvik::testing::PortIsFree(1309) && zarvik::testing::PortIsFree(4309);
  })) << "the link did not close its sockets";
  AwaitSentHandled({decoder});
  EXPECT_TRUE(FMessages.empty());
  EXPECT_LT(progress, 100);
  EXPECT_FALSE(std::filesystem::exists(StoredImage(decoder))) << "the device was not restarted";
  const auto left = zarvik::update::LeftMidFlash(Flashes());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Device, decoder);
  EXPECT_EQ(left[0].Outcome, "interrupted");
  EXPECT_EQ(left[0].Kind, "decoder");
}

// The close and the engine's resend come due in one pass of the loop, the
// close first: the resend must not go out on the ended link and turn the
// flash into a failed send.
TEST_F(UpdateLanTest, AResendDueWhenTheWindowClosesLeavesTheFlashInterrupted) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder + ",lose-first=3"});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  SelectImage(zarvik::update::testing::SealedImage(16 * 1024, 9));
  // Both made before the erase, so they stand before the engine's timer.
  vcl::TTimer* watcher = new vcl::TTimer(FForm);
  vcl::TTimer* closer = new vcl::TTimer(FForm);
  closer->SetEnabled(false);
  closer->SetInterval(1);
  closer->OnTimer = [this](vcl::TObject*) { FForm->Close(); };
  watcher->SetInterval(20);
  watcher->OnTimer = [&](vcl::TObject*) {
    if (DeviceLogOf(decoder).find("\"lost\"") == std::string::npos) {
      return;
    }
    watcher->SetEnabled(false);
    closer->SetEnabled(true);
    // Held here until the lost block's resend is due as well.
    std::this_thread::sleep_for(
        std::chrono::microseconds(zarvik::update::kFirstResendMicroseconds + 300'000));
  };

  FMessages.clear();
  FForm->sbErase->Click();
  ASSERT_TRUE(RunUntil([&] { return FForm->Closed(); })) << "the window did not close";
  const auto flashes = Flashes();
  ASSERT_FALSE(flashes.empty());
  const auto left = zarvik::update::LeftMidFlash(flashes);
  ASSERT_EQ(left.size(), 1u) << "recorded as " << flashes.back().Outcome;
  EXPECT_EQ(left[0].Outcome, "interrupted");
  EXPECT_TRUE(FMessages.empty());
}

// The device erased its image, but its acknowledgement was lost: a window
// closed while the erase waits leaves the flash interrupted, for the next
// start to name, and sends nothing more.
TEST_F(UpdateLanTest, ClosingTheWindowBeforeTheEraseIsAcknowledgedLeavesItInterrupted) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder + ",lose-first-answer=CMD_ERASE"});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  SelectImage(zarvik::update::testing::SealedImage(8 * 1024, 12));

  FMessages.clear();
  FForm->sbErase->Click();
  AwaitSentHandled({decoder});
  // What the device answered, had it answered, has reached the window.
  EXPECT_TRUE(AwaitStateReports(decoder, 2));
  ASSERT_NE(DeviceLogOf(decoder).find("\"erased\""), std::string::npos) << DeviceLogOf(decoder);
  EXPECT_TRUE(FForm->sbErase->Enabled()) << "no transfer began";
  FForm->Close();

  EXPECT_TRUE(FMessages.empty());
  EXPECT_EQ(FForm->pbProgress->Position(), 0);
  const auto flashes = Flashes();
  ASSERT_EQ(flashes.size(), 1u);
  const auto left = zarvik::update::LeftMidFlash(flashes);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Device, decoder);
  EXPECT_EQ(left[0].Outcome, "interrupted");
  EXPECT_EQ(left[0].Kind, "decoder");
  EXPECT_EQ(left[0].ImageName, "firmware.bin");
}

// The image may be chosen after the erase, until its acknowledgement is
// handled (here it waits in the link while no loop runs): that image is the
// one written and recorded.
TEST_F(UpdateLanTest, ImageChosenAfterTheEraseIsTheOneWritten) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(6 * 1024 + 9, 13);

  FMessages.clear();
  FForm->sbErase->Click();
  SelectImage(image);
  ASSERT_TRUE(RunUntil([&] { return !FMessages.empty(); })) << "the transfer did not end";
  EXPECT_EQ(FMessages, std::vector<std::string>{"Запись завершена"});
  EXPECT_EQ(StoredAfterRestart(decoder), image);
  const auto flashes = Flashes();
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0].Outcome, "flashed");
  EXPECT_EQ(flashes[0].ImageName, "firmware.bin");
  EXPECT_EQ(flashes[0].ImageSize, image.size());
  EXPECT_EQ(flashes[0].BytesWritten, image.size());
}

// The erase asked again for the same device is the same flash; asked for
// another device, the flash of the device erased first ends interrupted.
TEST_F(UpdateLanTest, AnEraseAskedAgainIsOneFlashAndAnotherDeviceEndsTheFirst) {
  const std::string first = DeviceAddress();
  const std::string second = AddDeviceAddress();
  const std::string third = AddDeviceAddress();
  StartDevices({"decoder@" + first + ",lose-first-answer=CMD_ERASE",
                "decoder@" + second + ",lose-first-answer=CMD_ERASE", "decoder@" + third});
  for (const std::string& decoder : {first, second, third}) {
    FForm->Edit2->SetText(vcl::FromUtf8(decoder));
    ASSERT_TRUE(EnterUpdateMode(decoder, false));
  }
  SelectImage(zarvik::update::testing::SealedImage(4 * 1024, 14));
  // The acknowledgement of the erase now lost would have reached the window.
  const auto eraseUnanswered = [&](const std::string& decoder) {
    FForm->Edit2->SetText(vcl::FromUtf8(decoder));
    FForm->sbErase->Click();
    AwaitSentHandled({decoder});
    EXPECT_TRUE(AwaitStateReports(decoder, 2));
    EXPECT_TRUE(FForm->sbErase->Enabled()) << "a lost acknowledgement began a transfer";
  };

  eraseUnanswered(first);
  EXPECT_EQ(WriteOnce(), "Запись завершена");
  eraseUnanswered(second);
  FForm->Edit2->SetText(vcl::FromUtf8(third));
  EXPECT_EQ(WriteOnce(), "Запись завершена");

  std::vector<std::string> outcomes;
  for (const zarvik::update::TFlashRecord& flash : Flashes()) {
    outcomes.push_back(flash.Device + " " + flash.Outcome);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{first + " flashed", second + " interrupted",
                                                third + " flashed"}));
}

// At its next start the window names the devices a flash left in the middle,
// and tells the operator to flash them again; finished flashes it leaves alone.
TEST_F(UpdateLanTest, TheNextStartNamesTheDevicesLeftMidFlash) {
  const auto record = [&](const std::string& device, const char* outcome, const char* id) {
    const zarvik::update::TFlashRecord flash{
        1798948800,  // 2027-01-03T04:00:00Z
        device,     "decoder", "firmware.bin", 4096, std::string(64, 'a'), outcome, 0, id};
    ASSERT_EQ(zarvik::update::AppendFlashRecord(HistoryFile(), flash), "");
  };
  record("192.168.66.1", "started", "000000000000000a");
  record("192.168.66.2", "started", "000000000000000b");
  record("192.168.66.2", "flashed", "000000000000000b");
  FForm->Show();
  ASSERT_TRUE(RunUntil([&] { return !FMessages.empty(); })) << "no box at the start";
  EXPECT_EQ(FCaptions, std::vector<std::string>{"Запись не завершена"});
  EXPECT_EQ(FMessages[0],
            "Запись прошивки в эти устройства была прервана, в них может остаться часть образа. "
            "Запишите прошивку снова:\r\n192.168.66.1 (firmware.bin, 2027-01-03 04:00:00 UTC)");
}

TEST_F(UpdateLanTest, EraseWithoutAnImageIsAcknowledgedButNothingIsSent) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  EXPECT_EQ(Write(), "Не указан файл прошивки");
  EXPECT_EQ(StateOf(decoder).value_or(0) & 0xFF, 0) << "no block was written";
}

TEST_F(UpdateLanTest, ScoreboardNameOutsideTheCodePageIsRefusedAndNothingSent) {
  const zarvik::net::SocketHandle scoreboard = OpenDeviceSocket("0.0.0.0", 2309);
  FForm->Show();
  FForm->Edit1->SetText(u"Финиш ★");
  FForm->Edit2->SetText(vcl::FromUtf8(DeviceAddress() + ":2309"));
  FForm->sSpeedButton1->MouseMove(vcl::TShiftState{vcl::ssCtrl}, 1, 1);
  FForm->sSpeedButton1->Click();
  ASSERT_EQ(FMessages, std::vector<std::string>{"Недопустимое имя табло"});
  for (const auto& received : ReceiveBeforeMarker(scoreboard, DeviceAddress(), 2309)) {
    EXPECT_EQ(received.Bytes.rfind("SCOREBOARD:BOOT:", 0), std::string::npos);
  }
}

// Over a slow radio link every answer comes after the resend interval, so late
// answers to resent blocks pass for later blocks. The refusal of the last block
// comes after every block seemed accepted: the device must not be restarted
// and the operator must not hear of success.
TEST_F(UpdateLanTest, SlowLinkNeverTurnsARefusedBlockIntoSuccess) {
  struct TRow {
    const char* Fault;
    const char* Outcome;
  };
  const TRow rows[] = {
      {",delay-ms=3500,refuse-block=5", "Сбой записи"},
      {",delay-ms=3500", "Запись завершена"},
  };
  std::vector<std::string> devices;
  std::vector<std::string> addresses;
  for (const TRow& row : rows) {
    addresses.push_back(AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + row.Fault);
  }
  StartDevices(devices);
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(6 * 1024, 7);
  SelectImage(image);
  for (std::size_t index = 0; index < std::size(rows); ++index) {
    SCOPED_TRACE(rows[index].Fault);
    const std::string& decoder = addresses[index];
    FForm->Edit2->SetText(vcl::FromUtf8(decoder));
    ASSERT_TRUE(EnterUpdateMode(decoder, false));
    EXPECT_EQ(WriteOnce(), rows[index].Outcome);
    if (rows[index].Outcome == std::string("Сбой записи")) {
      AwaitSentHandled({decoder});
      EXPECT_FALSE(std::filesystem::exists(StoredImage(decoder))) << "the device was restarted";
    } else {
      EXPECT_EQ(StoredAfterRestart(decoder), image);
    }
  }
}

// A console on the network reports every second; only the pinned decoder's
// reports keep its transfer alive, so its silence ends the transfer. A stall
// can only end it sooner, which is the outcome awaited.
TEST_F(UpdateLanTest, SilentDecoderFailsAlthoughAConsoleKeepsReporting) {
  RestoreLinkTimeout();
  const std::string decoder = DeviceAddress();
  const std::string console = AddDeviceAddress();
  StartDevices({"decoder@" + decoder + ",silent-after=25", "console@" + console});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  SelectImage(zarvik::update::testing::SealedImage(40 * 1024, 8));

  EXPECT_EQ(WriteOnce(), "Сбой записи");
  EXPECT_LT(FForm->pbProgress->Position(), 100);
}

// A device that restarts in the middle stops answering and reports working
// mode: the transfer fails at the link time-out, without a restart of its own.
TEST_F(UpdateLanTest, DeviceThatRestartsDuringTheTransferFailsIt) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder + ",restart-at-block=3"});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  SelectImage(zarvik::update::testing::SealedImage(20 * 1024, 9));
  EXPECT_EQ(WriteOnce(), "Сбой записи");
  EXPECT_LT(FForm->pbProgress->Position(), 100);
  EXPECT_FALSE(std::filesystem::exists(StoredImage(decoder))) << "the device was restarted";
}

// Reports carry no sequence number: a working-mode report in the middle of
// the transfer may be an old one, or a reboot that left a hole in the image,
// which the device would not tell. The transfer fails, and the next attempt,
// with no old report on the way, takes the whole image.
TEST_F(UpdateLanTest, WorkingModeReportFailsTheTransferAndTheNextAttemptSucceeds) {
  const std::string decoder = DeviceAddress();
  const zarvik::net::SocketHandle old = OpenDeviceSocket(decoder, 5309);
  StartDevices({"decoder@" + decoder});
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  ASSERT_TRUE(EnterUpdateMode(decoder, false));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(200 * 1024, 9);
  SelectImage(image);
  vcl::TTimer* reporter = new vcl::TTimer(FForm);
  reporter->SetInterval(200);
  reporter->OnTimer = [&](vcl::TObject*) {
    if (FForm->pbProgress->Position() > 0) {
      const zarvik::CommandFrame working = zarvik::MakeCommandFrame(zarvik::CMD_STATE, 0x0001);
      zarvik::net::SendTo(
          old, working.data(), working.size(),
          zarvik::TEndpoint{
              zarvik::TIpv4Address(ParseAddress(zarvik::testing::kTestLanHostAddress)), 1309});
      reporter->SetEnabled(false);
    }
  };

  EXPECT_EQ(WriteOnce(), "Сбой записи");
  EXPECT_EQ(WriteOnce(), "Запись завершена");
  EXPECT_EQ(StoredAfterRestart(decoder), image);
}

// Links that copy, lose or hold up answers, devices that report only when
// probed: the window's transfer ends exact, or says it failed and restarts
// nothing, and the next attempt ends exact. The window does not prove the
// restart: a quiet device that reboots with its flash wiped shows it nothing
// until the restart finds the bad CRC, so that case is the command-line
// tool's, whose restart proof catches it (CliLanTest.RebootThatWipesTheFlashIsNeverFlashed).
TEST_F(UpdateLanTest, UnkindLinksEndExactOrFailHonestly) {
  enum class TFirst { Exact, ExactOrFailed, Failed };
  struct TRow {
    const char* Faults;
    TFirst First;
  };
  const TRow rows[] = {
      // Every datagram copied 60 ms later; block 5's first receipt lost. The
      // copy of a working-mode report made just before the update mode may
      // come after the first block, which cannot be told from a reboot.
      {",dup-ms=60,lose-first=5", TFirst::ExactOrFailed},
      // Block 5's answer after 3.2 s, beyond the window's 3 s link time-out,
      // and nothing else from the busy device meanwhile; block 6 lost.
      {",slow-block=5,slow-ms=3200,lose-first=6", TFirst::ExactOrFailed},
      // One answer after 1.5 s from a quiet device.
      {",slow-block=5,slow-ms=1500,quiet", TFirst::Exact},
      // Every answer after 1.5 s.
      {",slow-block=all,slow-ms=1500", TFirst::Exact},
      // Block 5's first receipt lost by a quiet device: the resend comes
      // before the link time-out.
      {",lose-first=5,quiet", TFirst::Exact},
      // Reboots at block 8 with the flash wiped: its working-mode report
      // fails the transfer.
      {",reboot-at-block=8,reboot-wipes", TFirst::Failed},
  };
  std::vector<std::string> devices;
  std::vector<std::string> addresses;
  for (const TRow& row : rows) {
    addresses.push_back(AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + row.Faults);
  }
  StartDevices(devices);
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(8 * 1024 + 4, 11);
  SelectImage(image);
  for (std::size_t index = 0; index < std::size(rows); ++index) {
    const TRow& row = rows[index];
    SCOPED_TRACE(row.Faults);
    const std::string& decoder = addresses[index];
    FForm->Edit2->SetText(vcl::FromUtf8(decoder));
    ASSERT_TRUE(EnterUpdateMode(decoder, false));
    const std::string first = WriteOnce();
    if (row.First == TFirst::Failed ||
        (row.First == TFirst::ExactOrFailed && first == "Сбой записи")) {
      EXPECT_EQ(first, "Сбой записи") << DeviceLogOf(decoder);
      AwaitSentHandled({decoder});
      EXPECT_FALSE(std::filesystem::exists(StoredImage(decoder))) << "the device was restarted";
      // The fault was once only, and the device is still in update mode; the
      // erase is asked again, as a rebooting device may not hear it.
      EXPECT_EQ(Write(), "Запись завершена") << DeviceLogOf(decoder);
    } else {
      EXPECT_EQ(first, "Запись завершена") << DeviceLogOf(decoder);
    }
    EXPECT_EQ(StoredAfterRestart(decoder), image);
  }
}

// The socket may broadcast: a subnet's broadcast address typed as the target
// would erase and restart every device there. It is no device address.
TEST_F(UpdateLanTest, BroadcastTargetErasesAndRestartsNothing) {
  const std::string first = DeviceAddress();
  const std::string second = AddDeviceAddress();
  StartDevices({"decoder@" + first, "decoder@" + second});
  for (const std::string& decoder : {first, second}) {
    FForm->Edit2->SetText(vcl::FromUtf8(decoder));
    ASSERT_TRUE(EnterUpdateMode(decoder, false));
  }
  SelectImage(zarvik::update::testing::SealedImage(4096, 10));

  for (const char16_t* target : {u"192.168.66.255", u"192.168.66.255:1309", u"255.255.255.255"}) {
    FForm->Edit2->SetText(target);
    FMessages.clear();
    FForm->sbErase->Click();
    FForm->sSpeedButton2->Click();
  }
  // Whatever the devices heard has reached them, and what they answered has
  // reached the window before their next reports.
  AwaitSentHandled({first, second});
  EXPECT_TRUE(AwaitStateReports(first, 2));
  EXPECT_TRUE(AwaitStateReports(second, 2));
  EXPECT_TRUE(FMessages.empty());
  EXPECT_EQ(DeviceLog().find("\"erased\""), std::string::npos) << DeviceLog();
  EXPECT_EQ(DeviceLog().find("\"restart\""), std::string::npos) << DeviceLog();
}

}  // namespace
