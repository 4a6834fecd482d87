// The track window on the headless backend beside the main window, on the
// private test network with simulated decoders and scoreboards: the list of
// devices heard, the rollout on the engine's batch, its outcomes, the history,
// the canary and the cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main_form.h"
#include "track_form.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/protocol/target.h"
#include "zarvik/testing/flash_records.h"
#include "zarvik/testing/image_files.h"
#include "zarvik/testing/processes.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/window_lan_test.h"
#include "zarvik/update/history.h"

namespace {

using zarvik::testing::RunUntil;

// These index Texts of a row of lvDevices. The tests read the list only through them, so a column
// moved in the window has to be moved here too, or the checks compare the wrong cell.
constexpr int kAddressColumn = 0;
constexpr int kKindColumn = 1;
constexpr int kScoreboardNameColumn = 3;
constexpr int kRunColumn = 5;

// A test calls StartDevices first, since it sets FTrack, then waits with AwaitListed, picks an
// image and the devices, and runs Flash. The results are read from four places: the window's cells
// and summary, the images the simulator stores, its log, and the flash history.
class TrackLanTest : public zarvik::testing::TWindowLanTest {
 protected:
  void SetUp() override {
    TWindowLanTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it is asked for here before the
    // rest of the set-up runs.
    if (IsSkipped()) {
      return;
    }
    // The start button's question is answered yes; every box is kept.
    vcl::testing::SetMessageBoxHook([this](const vcl::testing::TShownMessageBox& box) {
      FBoxes.push_back(vcl::ToUtf8(box.Text));
      // Only a box with the yes/no flag gets a yes; any other box is answered OK, so no box can
      // hold up the loop.
      return (box.Flags & vcl::mbYesNo) != 0 ? vcl::idYes : vcl::idOk;
    });
  }

  // The track window can be opened by the shortcut or from the window menu; one test takes the
  // menu, the others the default.
  enum class TOpening { CtrlT, WindowMenu };

  // `devices` as KIND@ADDRESS[,FAULT...]; the track window opens as the user opens it.
  void StartDevices(const std::vector<std::string>& devices, TOpening opening = TOpening::CtrlT) {
    // The simulator runs as a process of its own and shares FImages with the test: the log and the
    // stored images both land there.
    FSimulator = SpawnSimulator(ZARVIK_DEVSIM, FImages.Path(), Log(), devices);
    FForm->Show();
    if (opening == TOpening::CtrlT) {
      ASSERT_TRUE(FForm->KeyDown('T', {vcl::ssCtrl}));
    } else {
      // The item is clicked by its index 0, so the menu must hold exactly one entry for the click
      // to mean the track window.
      ASSERT_EQ(FForm->WindowMenuItems().size(), 1u);
      EXPECT_EQ(vcl::ToUtf8(FForm->WindowMenuItems()[0].Caption), "Вся трасса…");
      FForm->WindowMenuItemClick(0);
    }
    // Taken only after the opening step. A failed assertion above returns from this helper alone
    // and leaves FTrack null.
    FTrack = FForm->TrackForm();
    ASSERT_NE(FTrack, nullptr);
  }

  // The devices' addresses: the first, then new ones.
  std::vector<std::string> Addresses(int count) {
    // The base fixture's own address comes first, so a count of 1 adds no new one.
    std::vector<std::string> addresses{DeviceAddress()};
    while (static_cast<int>(addresses.size()) < count) {
      addresses.push_back(AddDeviceAddress());
    }
    return addresses;
  }

  std::filesystem::path Log() const { return FImages.Path() / "devices.log"; }

  // Passes at `count` rows or more, so a test that must rule out extra rows compares the whole
  // list itself. A row may be there before its kind or name is, and those are awaited separately.
  bool AwaitListed(std::size_t count) {
    if (RunUntil([&] { return FTrack->lvDevices->RowCount() >= static_cast<int>(count); })) {
      return true;
    }
    ADD_FAILURE() << "the track window lists " << FTrack->lvDevices->RowCount() << " devices, not "
                  << count;
    return false;
  }

  // Looks the row up afresh on each call, because the list is sorted by address and a device heard
  // later can shift the rows. Gives -1 for an address not listed.
  int RowOf(const std::string& address) const {
    for (int index = 0; index < FTrack->lvDevices->RowCount(); ++index) {
      if (vcl::ToUtf8(FTrack->lvDevices->Row(index).Texts[kAddressColumn]) == address) {
        return index;
      }
    }
    return -1;
  }

  // An unlisted address reads as an empty string, the same as an empty cell, so a check for ""
  // needs the device to be listed first.
  std::string Cell(const std::string& address, int column) const {
    const int row = RowOf(address);
    return row < 0 ? std::string() : vcl::ToUtf8(FTrack->lvDevices->Row(row).Texts[column]);
  }

  void Check(const std::string& address) {
    const int row = RowOf(address);
    ASSERT_GE(row, 0) << address << " is not listed";
    FTrack->lvDevices->UserCheck(row, true);
  }

  void SelectImage(const std::vector<std::uint8_t>& image) {
    const vcl::String path =
        zarvik::update::testing::WriteImageFile(FFiles.Path() / "firmware.bin", image);
    // The hook is called after this function's line has passed it, from the button's click, and
    // may stay installed longer, so it holds its own copy of the path. Returning true stands for
    // the user accepting the dialog.
    vcl::testing::SetOpenDialogHook([path](vcl::TOpenDialog& dialog) {
      dialog.FileName = path;
      return true;
    });
    FTrack->btSelectFile->Click();
  }

  // Starts the rollout and runs the loop until it has ended.
  void Flash() {
    // The button is enabled only with something to do, so the image and at least one device must
    // have been chosen before.
    ASSERT_TRUE(FTrack->btStart->Enabled());
    FTrack->btStart->Click();
    // The click itself must start the rollout. Were it not running yet, the wait below would be
    // met at once and the test would read results too early.
    ASSERT_TRUE(FTrack->Running());
    EXPECT_FALSE(FForm->sbErase->Enabled()) << "the main window's update commands wait";
    ASSERT_TRUE(RunUntil([&] { return !FTrack->Running(); })) << "the rollout did not end";
    EXPECT_TRUE(FForm->sbErase->Enabled());
  }

  std::vector<std::uint8_t> Stored(const std::string& address) const {
    return zarvik::testing::FileBytes(FImages.Path() / (address + ".bin"));
  }
  std::map<std::string, zarvik::update::TFlashRecord> LastFlashes() const {
    return zarvik::testing::LastFlashes(HistoryFile());
  }
  // Reads the whole log again on each call and counts only what the simulator has written so far.
  // A test that compares counts first waits until everything sent has been handled.
  std::map<std::string, int> CommandsReceived() const {
    std::ifstream file(Log());
    return zarvik::testing::CommandsReceived(file);
  }

  // Whether the simulator logged a line of `address` that holds `text`.
  bool LoggedFor(const std::string& address, const std::string& text) const {
    std::ifstream file(Log());
    for (std::string line; std::getline(file, line);) {
      // The closing quote is part of the search, so an address ending in .1 does not match the
      // lines of one ending in .10.
      if (line.find("\"device\":\"" + address + "\"") != std::string::npos &&
          line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::string Summary() const { return vcl::ToUtf8(FTrack->mSummary->Text()); }

  // Owned by the application's forms, not by the fixture; null until StartDevices has opened the
  // window.
  TTrackForm* FTrack = nullptr;
  std::vector<std::string> FBoxes;
  zarvik::update::testing::TTemporaryDirectory FImages;
  zarvik::update::testing::TTemporaryDirectory FFiles;
  pid_t FSimulator = -1;
};

TEST_F(TrackLanTest, AWholeTrackIsFlashedWithEachOutcomeAndItsHistory) {
  // Eight decoders and two scoreboards. The third decoder refuses a block and the fifth is quiet,
  // so one rollout meets a failure and an unusual device among ordinary ones.
  const std::vector<std::string> addresses = Addresses(10);
  const std::vector<std::string> decoders(addresses.begin(), addresses.begin() + 8);
  const std::vector<std::string> scoreboards(addresses.begin() + 8, addresses.end());
  const std::string refusing = decoders[2];
  const std::string quiet = decoders[4];
  std::vector<std::string> devices;
  for (const std::string& decoder : decoders) {
    devices.push_back("decoder@" + decoder + (decoder == refusing ? ",refuse-block=3" : "") +
                      (decoder == quiet ? ",quiet" : ""));
  }
  devices.push_back("scoreboard@" + scoreboards[0] + ",name=Финиш");
  devices.push_back("scoreboard@" + scoreboards[1]);
  StartDevices(devices);
  ASSERT_TRUE(AwaitListed(addresses.size()));
  // A device can be listed before its kind is known, so the kind is awaited and not read straight
  // after the count.
  ASSERT_TRUE(RunUntil([&] { return Cell(scoreboards[1], kKindColumn) == "табло"; }))
      << "the scoreboards were not told apart";
  for (const std::string& decoder : decoders) {
    EXPECT_EQ(Cell(decoder, kKindColumn), "декодер") << decoder;
  }
  for (const std::string& scoreboard : scoreboards) {
    EXPECT_EQ(Cell(scoreboard, kKindColumn), "табло") << scoreboard;
  }
  ASSERT_TRUE(RunUntil([&] { return Cell(scoreboards[0], kScoreboardNameColumn) == "Финиш"; }))
      << "the scoreboard's name is not shown: \"" << Cell(scoreboards[0], kScoreboardNameColumn)
      << "\"";
  EXPECT_EQ(Cell(scoreboards[1], kScoreboardNameColumn), "") << "an unnamed scoreboard";
  for (const std::string& decoder : decoders) {
    EXPECT_EQ(Cell(decoder, kScoreboardNameColumn), "") << decoder;
  }
  std::vector<std::string> listed;
  for (int index = 0; index < FTrack->lvDevices->RowCount(); ++index) {
    listed.push_back(vcl::ToUtf8(FTrack->lvDevices->Row(index).Texts[kAddressColumn]));
  }
  // Equality also rules out a device listed twice or a stranger in the list.
  EXPECT_EQ(listed, addresses) << "sorted by address";

  // 20 * 1024 + 77 is 20557 bytes, the size expected in the caption below. It is no multiple of
  // 1024, so the image ends in a short block of 77 bytes.
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(20 * 1024 + 77, 3);
  SelectImage(image);
  EXPECT_NE(vcl::ToUtf8(FTrack->lImage->Caption()).find("firmware.bin, 20557"), std::string::npos)
      << vcl::ToUtf8(FTrack->lImage->Caption());
  FTrack->cbAllDecoders->UserToggle(true);
  FTrack->cbAllScoreboards->UserToggle(true);
  // Both boxes together pick 8 decoders and 2 scoreboards, hence 10 on the button.
  EXPECT_EQ(vcl::ToUtf8(FTrack->btStart->Caption()), "Записать в 10 устр.");
  Flash();

  ASSERT_FALSE(FBoxes.empty());
  EXPECT_NE(FBoxes.front().find("в 10 устройств"), std::string::npos) << FBoxes.front();
  // The total counts devices that have ended, not successes: the refusing one is among the 10.
  EXPECT_EQ(vcl::ToUtf8(FTrack->lTotal->Caption()), "10 / 10");
  const auto last = LastFlashes();
  for (const std::string& address : addresses) {
    ASSERT_TRUE(last.count(address)) << address << " has no history";
    if (address == refusing) {
      // Blocks count from 0 and hold 1024 bytes, so refusing block 3 shows as offset 3 * 1024 =
      // 3072. Blocks 0 to 2 were taken, which is why the summary also gives 3072 bytes.
      EXPECT_EQ(Cell(address, kRunColumn), "ошибка: the device refused the block at offset 3072");
      EXPECT_EQ(last.at(address).Outcome, "failed");
      continue;
    }
    EXPECT_EQ(Cell(address, kRunColumn), "записано") << address;
    EXPECT_EQ(Stored(address), image) << address;
    EXPECT_EQ(last.at(address).Outcome, "flashed") << address;
    EXPECT_EQ(last.at(address).ImageName, "firmware.bin");
  }
  EXPECT_NE(Summary().find(refusing +
                           "  ошибка: the device refused the block at offset 3072, 3072 "
                           "байт; the device is left in update mode and may hold part "
                           "of the image; flash it again with: zarvik-fw flash " +
                           (FFiles.Path() / "firmware.bin").string() + " --target " + refusing),
            std::string::npos)
      << Summary();
  // The full stop right after the address proves that no other device is named after it.
  EXPECT_NE(Summary().find("В режиме обновления могут остаться: " + refusing + "."),
            std::string::npos)
      << Summary();
}

// An erase armed in the main window (the device in working mode ignored it)
// is given up when the rollout starts: the device's acknowledgement of the
// track window's erase begins no transfer of the main window's beside it.
TEST_F(TrackLanTest, ARolloutGivesUpAnEraseArmedInTheMainWindow) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  ASSERT_TRUE(AwaitListed(1));
  FForm->Edit2->SetText(vcl::FromUtf8(decoder));
  FForm->sbErase->Click();
  // The erase must have been ignored in working mode before the rollout starts. One still on its
  // way could reach the device once the track window has put it in update mode.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log().string(), {decoder}));
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(4 * 1024, 6);
  SelectImage(image);
  Check(decoder);
  Flash();

  // Stops the test before back() is called on an empty vector in the next message.
  ASSERT_FALSE(FBoxes.empty());
  // The one box is the question of the start button; a second would come from a transfer of the
  // main window.
  EXPECT_EQ(FBoxes.size(), 1u) << "the main window said: " << FBoxes.back();
  EXPECT_EQ(Cell(decoder, kRunColumn), "записано");
  EXPECT_EQ(Stored(decoder), image);
  std::string error;
  // Reads every record, as LastFlashes keeps one per device and would hide the interrupted flash
  // behind the later one.
  const auto history = zarvik::update::ReadFlashHistory(HistoryFile(), error);
  ASSERT_TRUE(history) << error;
  std::vector<std::string> outcomes;
  for (const zarvik::update::TFlashRecord& flash : history->Records) {
    outcomes.push_back(flash.Device + " " + flash.Outcome);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{decoder + " interrupted", decoder + " flashed"}));
}

// Its own name wakes only the scoreboard flashed: the others stay at work and
// need no restart.
TEST_F(TrackLanTest, AScoreboardIsFlashedByItsOwnNameAndTheOthersStayAtWork) {
  const std::vector<std::string> scoreboards = Addresses(2);
  StartDevices({"scoreboard@" + scoreboards[0] + ",name=Pit 2",
                "scoreboard@" + scoreboards[1] + ",name=Finish"});
  ASSERT_TRUE(AwaitListed(scoreboards.size()));
  // The rollout wakes a scoreboard by its name, so both names must be known before the start.
  ASSERT_TRUE(RunUntil([&] {
    return Cell(scoreboards[0], kScoreboardNameColumn) == "Pit 2" &&
           Cell(scoreboards[1], kScoreboardNameColumn) == "Finish";
  })) << "the scoreboards' names are not shown";
  const std::vector<std::uint8_t> image = zarvik::update::testing::SealedImage(6 * 1024, 6);
  SelectImage(image);
  Check(scoreboards[0]);
  Flash();
  // Scoreboards listen on the second device port.
  std::vector<zarvik::TEndpoint> listening;
  for (const std::string& scoreboard : scoreboards) {
    listening.push_back({zarvik::TIpv4Address(zarvik::testing::ParseAddress(scoreboard)),
                         zarvik::kSecondDevicePort});
  }
  // That the log lacks a line proves something only once the simulator has handled all that was
  // sent. The markers go to the port where scoreboards listen.
  ASSERT_TRUE(
      zarvik::testing::AwaitMarkersHandled(OpenHostSocket(zarvik::testing::kTestLanHostAddress, 0),
                                           Log().string(), listening, FSimulator));

  EXPECT_EQ(Cell(scoreboards[0], kRunColumn), "записано");
  EXPECT_EQ(Stored(scoreboards[0]), image);
  EXPECT_TRUE(LoggedFor(scoreboards[0], "SCOREBOARD:BOOT:Pit 2:")) << "not woken by its name";
  // A change of mode is logged as an event, so no such line for this address means it was never
  // woken.
  EXPECT_FALSE(LoggedFor(scoreboards[1], "\"event\":\"mode\""))
      << "the other scoreboard left its working mode";
  EXPECT_NE(Summary().find("Ни одно устройство не оставлено в режиме обновления."),
            std::string::npos)
      << Summary();
}

TEST_F(TrackLanTest, TheCanaryStopsTheRolloutWhenTheFirstDeviceFails) {
  const std::vector<std::string> decoders = Addresses(3);
  // All three are decoders, so one of each kind means a single device goes first: decoders[0], the
  // one that refuses block 3.
  StartDevices({"decoder@" + decoders[0] + ",refuse-block=3", "decoder@" + decoders[1],
                "decoder@" + decoders[2]},
               TOpening::WindowMenu);
  ASSERT_TRUE(AwaitListed(decoders.size()));
  SelectImage(zarvik::update::testing::SealedImage(8 * 1024, 4));
  FTrack->cbAllDecoders->UserToggle(true);
  FTrack->cbOneOfEachKindFirst->UserToggle(true);
  Flash();
  // Without this wait, a command still on its way to the other decoders would be missing from the
  // log and the zero counts below would pass wrongly.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log().string(), decoders));

  EXPECT_EQ(Cell(decoders[0], kRunColumn), "ошибка: the device refused the block at offset 3072");
  for (const std::string& rest : {decoders[1], decoders[2]}) {
    EXPECT_EQ(Cell(rest, kRunColumn), "не начато") << rest;
    EXPECT_FALSE(std::filesystem::exists(FImages.Path() / (rest + ".bin"))) << rest;
    // Indexing the map gives 0 for a device with no entry, which is the expected case here.
    EXPECT_EQ(CommandsReceived()[rest], 0) << rest << " was sent a command";
  }
  EXPECT_NE(Summary().find("В режиме обновления могут остаться: " + decoders[0] + "."),
            std::string::npos)
      << Summary();
}

// Closing the main window ends the link under the rollout: the devices at work
// end interrupted, not failed on sends that no longer have a link.
TEST_F(TrackLanTest, ClosingTheMainWindowLeavesTheRolloutInterrupted) {
  const std::vector<std::string> decoders = Addresses(2);
  StartDevices({"decoder@" + decoders[0], "decoder@" + decoders[1]});
  ASSERT_TRUE(AwaitListed(decoders.size()));
  // Long enough, at 200 blocks of 1024 bytes, that the close at block 3 falls well inside the
  // transfer.
  SelectImage(zarvik::update::testing::SealedImage(200 * 1024, 5));
  FTrack->cbAllDecoders->UserToggle(true);
  FTrack->btStart->Click();
  // rfind from position 0 tests for a prefix, and the space after the 3 keeps block 30 from
  // matching.
  ASSERT_TRUE(RunUntil([&] { return Cell(decoders[0], kRunColumn).rfind("блок 3 ", 0) == 0; }))
      << Cell(decoders[0], kRunColumn);
  FForm->Close();
  ASSERT_TRUE(RunUntil([&] { return !FTrack->Running(); })) << "the rollout did not end";

  const auto last = LastFlashes();
  for (const std::string& decoder : decoders) {
    // Asserted first because at() throws for a device without a record.
    ASSERT_EQ(last.count(decoder), 1u) << decoder;
    EXPECT_EQ(last.at(decoder).Outcome, "interrupted") << decoder;
  }
}

TEST_F(TrackLanTest, CancelSendsNothingMoreAndNamesTheDevicesLeftInUpdateMode) {
  const std::vector<std::string> decoders = Addresses(4);
  std::vector<std::string> devices;
  for (const std::string& decoder : decoders) {
    devices.push_back("decoder@" + decoder);
  }
  StartDevices(devices);
  ASSERT_TRUE(AwaitListed(decoders.size()));
  SelectImage(zarvik::update::testing::SealedImage(200 * 1024, 5));
  FTrack->cbAllDecoders->UserToggle(true);
  // With two at a time, decoders[0] and decoders[1] are at work when the cancel comes and the
  // other two still wait.
  FTrack->cbParallel->UserSelect(1);  // two at a time
  FTrack->btStart->Click();
  ASSERT_TRUE(RunUntil([&] { return Cell(decoders[0], kRunColumn).rfind("блок 3 ", 0) == 0; }))
      << Cell(decoders[0], kRunColumn);
  // The engine runs on this thread: while it waits here, it sends nothing.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log().string(), decoders));
  // Taken when all sent so far is in the log, so any later difference comes from after the cancel.
  const std::map<std::string, int> before = CommandsReceived();
  FTrack->btCancel->Click();
  ASSERT_TRUE(RunUntil([&] { return !FTrack->Running(); })) << "the rollout did not end";
  // Gives a command sent after the cancel time to be logged, or the comparison could miss it.
  ASSERT_TRUE(AwaitSentHandled(FSimulator, Log().string(), decoders));

  EXPECT_EQ(CommandsReceived(), before) << "something was sent after the cancel";
  std::set<std::string> named;
  const std::string lead = "В режиме обновления могут остаться: ";
  const std::size_t at = Summary().find(lead);
  // The position is used in substr below, which needs the lead to have been found.
  ASSERT_NE(at, std::string::npos) << Summary();
  std::istringstream list(Summary().substr(at + lead.size()));
  for (std::string name; std::getline(list, name, ',');) {
    name.erase(0, name.find_first_not_of(' '));
    // Trims only the end, so the dots inside an address stay. From "A, B." the pieces are "A" and
    // " B.", which become "A" and "B".
    name.erase(name.find_last_not_of(". ") + 1);
    named.insert(name);
  }
  // A set, so the order in which the summary names the devices does not matter.
  EXPECT_EQ(named, (std::set<std::string>{decoders[0], decoders[1]}));
  for (const std::string& waiting : {decoders[2], decoders[3]}) {
    EXPECT_EQ(Cell(waiting, kRunColumn), "не начато") << waiting;
  }
  // The named devices stay in update mode: their reports say so.
  for (const std::string& left : {decoders[0], decoders[1]}) {
    const std::uint32_t address = zarvik::testing::ParseAddress(left);
    // Counts from the reports already handled, so the state checked below comes from reports
    // handled after the rollout ended, not from one left from the transfer.
    const int until = FForm->StateReports[address] + 2;
    ASSERT_TRUE(RunUntil([&] { return FForm->StateReports[address] >= until; }));
    // The bit 0x8000 of a reported state is set while the device is in update mode.
    EXPECT_NE(FForm->States[address] & 0x8000, 0) << left << " left update mode";
  }
}

}  // namespace
