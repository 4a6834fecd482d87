// The state text, the link time-out, the device list with its ageing, and the
// choice of the target.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/testing/window_fixture.h"

namespace window_test {
namespace {

using DeviceMonitorTest = TWindowTest;

// Reports posted with PostState and time moved by Pass drive the monitor; the tests then read the
// outcome from the form's list and status text and from this monitor's table. Pass takes
// milliseconds, while LastSeen counts whole seconds.
TDeviceMonitor& Monitor() {
  return mainForm->FDeviceMonitor;
}

// One state word with the status line and the list entry it must yield. The word is the only input
// that varies, since every case reports from the same address.
struct TStateCase {
  std::uint16_t StateWord;
  const char* StatusText;
  const char* Entry;  // of a new device at 192.168.66.7
};

// The order of the checks matters: the exact word 0xAB54 first, then bit 15, then bit 14, and
// working mode for whatever is left. The number in parentheses comes from the low bits, so 0x8003
// gives 3 and 0x80FF gives 255, while 0xC000 gives 0.
TEST_F(DeviceMonitorTest, StateWordDecidesTextAndLabel) {
  const TStateCase cases[] = {
      // Bit 15 is set, yet the console test comes first.
      {0xAB54, "Состояние декодера: KIVO консоль.", "192.168.66.7 kivo"},
      {0x8003, "Сотояние декодера: обновление ПО.(3)", "192.168.66.7 boot"},
      {0x80FF, "Сотояние декодера: обновление ПО.(255)", "192.168.66.7 boot"},
      // Bit 15 before bit 14.
      {0xC000, "Сотояние декодера: обновление ПО.(0)", "192.168.66.7 boot"},
      {0x4000, "Состояние декодера: ретранслятор.", "192.168.66.7 retr"},
      // Working mode: the entry ends with the space before the empty label.
      {0x0000, "Состояние декодера: рабочий режим.", "192.168.66.7 "},
      {0x1234, "Состояние декодера: рабочий режим.", "192.168.66.7 "},
  };
  for (const TStateCase& c : cases) {
    SCOPED_TRACE(c.StatusText);
    // All cases share one address, and a known address keeps its first label. List and table are
    // therefore emptied together, so that each case meets a new device.
    mainForm->cbIpList->ClearItems();
    Monitor().ClearDeviceTable();
    PostState(c.StateWord, Address(7));
    EXPECT_EQ(StatusText(), c.StatusText);
    EXPECT_EQ(ListEntries(), std::vector<std::string>{c.Entry});
    EXPECT_EQ(Monitor().DeviceTable[0].Address, Address(7));
    EXPECT_EQ(Monitor().DeviceTable[0].LastSeen, FClock.Time());
  }
}

// Addresses 20, 3 and 11 are in no sorted order, so a list sorted either way would fail here.
TEST_F(DeviceMonitorTest, DevicesAreListedInTheOrderFirstHeard) {
  PostState(0x4000, Address(20));
  PostState(0x0001, Address(3));
  PostState(0xAB54, Address(11));
  EXPECT_EQ(ListEntries(), (std::vector<std::string>{"192.168.66.20 retr", "192.168.66.3 ",
                                                     "192.168.66.11 kivo"}));
}

// The status line follows the latest report, but the list entry does not: the device moves from
// update mode to working mode and is still listed as "boot".
TEST_F(DeviceMonitorTest, LabelStaysAsTheFirstReportMadeIt) {
  PostState(0x8001, Address(1));
  PostState(0x0001, Address(1));
  EXPECT_EQ(StatusText(), "Состояние декодера: рабочий режим.");
  EXPECT_EQ(ListEntries(), std::vector<std::string>{"192.168.66.1 boot"});
}

TEST_F(DeviceMonitorTest, LaterReportRefreshesTheSlotWithoutASecondEntry) {
  PostState(0x0001, Address(1));
  // Moves the clock on by 3 s, so that a LastSeen left over from the first report would differ
  // from the time expected below. It stays short of the age at which the entry would go.
  Pass(3000);
  PostState(0x0001, Address(1));
  EXPECT_EQ(ListEntries().size(), 1u);
  EXPECT_EQ(Monitor().DeviceTable[0].LastSeen, FClock.Time());
  EXPECT_EQ(Monitor().DeviceTable[1].Address, 0u);
}

// Address 0 marks a free slot, so such a sender must not take or refresh one.
TEST_F(DeviceMonitorTest, SenderWithoutAnAddressShowsItsStateButIsNotListed) {
  PostState(0x4000, 0);
  EXPECT_EQ(StatusText(), "Состояние декодера: ретранслятор.");
  EXPECT_TRUE(ListEntries().empty());
  // Slot 0 must stay wholly free, its time included, and the next sender with a real address is
  // still listed.
  EXPECT_EQ(Monitor().DeviceTable[0].LastSeen, 0);
  PostState(0x0001, Address(1));
  EXPECT_EQ(ListEntries(), std::vector<std::string>{"192.168.66.1 "});
}

// The table has eight slots. A ninth sender still sets the status text but gets neither a slot nor
// an entry until ageing frees one.
TEST_F(DeviceMonitorTest, NinthDeviceIsListedOnlyAfterASlotIsFreed) {
  for (std::uint8_t last = 1; last <= 8; ++last) {
    PostState(0x0001, Address(last));
  }
  PostState(0x4000, Address(9));
  EXPECT_EQ(StatusText(), "Состояние декодера: ретранслятор.");
  EXPECT_EQ(ListEntries().size(), 8u);

  // Everyone but the first keeps reporting; the first ages out.
  Pass(3000);
  for (std::uint8_t last = 2; last <= 8; ++last) {
    PostState(0x0001, Address(last));
  }
  // Device 1 has now been silent for 6 s and goes; devices 2 to 8 reported 3 s ago and stay.
  Pass(3000);
  ASSERT_EQ(ListEntries().size(), 7u);
  EXPECT_EQ(ListEntries().front(), "192.168.66.2 ");

  PostState(0x4000, Address(9));
  EXPECT_EQ(ListEntries().size(), 8u);
  EXPECT_EQ(ListEntries().back(), "192.168.66.9 retr");
  // The freed slot 0 is reused while the entry goes to the end of the list, so a slot's index says
  // nothing about its entry's position.
  EXPECT_EQ(Monitor().DeviceTable[0].Address, Address(9));
}

// Pins the limit from both sides: an age of exactly 5 s is kept, 6 s is removed. Removal clears
// the address and the time along with the entry.
TEST_F(DeviceMonitorTest, DeviceSilentForFiveSecondsStaysAndForSixIsRemoved) {
  PostState(0x0001, Address(1));
  Pass(5000);
  EXPECT_EQ(FClock.Time() - Monitor().DeviceTable[0].LastSeen, 5);
  EXPECT_EQ(ListEntries().size(), 1u);
  Pass(1000);
  EXPECT_TRUE(ListEntries().empty());
  EXPECT_EQ(Monitor().DeviceTable[0].Address, 0u);
  EXPECT_EQ(Monitor().DeviceTable[0].LastSeen, 0);
}

TEST_F(DeviceMonitorTest, ClockSetBackKeepsTheDevice) {
  PostState(0x0001, Address(1));
  // Puts the last report 100 s in the future, as if the clock had since been set back. After 2 s
  // the age is -98, which must count as recent and not wrap round to a huge value.
  Monitor().DeviceTable[0].LastSeen = FClock.Time() + 100;
  Pass(2000);
  EXPECT_EQ(ListEntries().size(), 1u);
}

// 192.168.66.1 must not take the entry of 192.168.66.10, nor the other way round.
TEST_F(DeviceMonitorTest, AgeingRemovesOnlyTheSilentDevicesEntryWhicheverStandsFirst) {
  struct TOrder {
    const char* Name;
    bool SilentFirst;
  };
  // Both orders are needed: a search by bare prefix finds the right entry by luck when the silent
  // device stands first, and takes the other one only when it stands second.
  for (const TOrder order : {TOrder{"silent first", true}, TOrder{"silent second", false}}) {
    SCOPED_TRACE(order.Name);
    mainForm->cbIpList->ClearItems();
    Monitor().ClearDeviceTable();
    if (order.SilentFirst) {
      PostState(0x8000, Address(1));
      PostState(0x0001, Address(10));
    } else {
      PostState(0x0001, Address(10));
      PostState(0x8000, Address(1));
    }
    Pass(3000);
    PostState(0x0001, Address(10));
    Pass(3000);
    EXPECT_EQ(ListEntries(), std::vector<std::string>{"192.168.66.10 "});
    const std::size_t silentSlot = order.SilentFirst ? 0 : 1;
    const std::size_t keptSlot = 1 - silentSlot;
    EXPECT_EQ(Monitor().DeviceTable[silentSlot].Address, 0u);
    EXPECT_EQ(Monitor().DeviceTable[keptSlot].Address, Address(10));
  }
}

// The device's own entry is swapped for one whose text merely begins with the same characters.
// After 8 s the slot is overdue, but with no matching entry to remove it keeps its address, and
// the other entry is left alone.
TEST_F(DeviceMonitorTest, SlotWithoutAnEntryIsKeptAndTriedAgain) {
  PostState(0x0001, Address(1));
  mainForm->cbIpList->DeleteItem(0);
  mainForm->cbIpList->AddItem(u"192.168.66.10 ");
  Pass(8000);
  EXPECT_EQ(Monitor().DeviceTable[0].Address, Address(1));
  EXPECT_EQ(ListEntries(), std::vector<std::string>{"192.168.66.10 "});
}

TEST_F(DeviceMonitorTest, AgeingLeavesTheTargetAlone) {
  PostState(0x0001, Address(7));
  mainForm->cbIpList->UserSelect(0);
  // 7 s is past the age limit, so the chosen entry disappears; the address already copied to Edit2
  // must outlive it.
  Pass(7000);
  EXPECT_TRUE(ListEntries().empty());
  EXPECT_EQ(vcl::ToUtf8(mainForm->Edit2->Text()), "192.168.66.7");
}

// The time-out falls at 3000 ms: at 2900 the initial text still stands, and 100 ms later both text
// and flag change. A later report replaces the text but leaves LinkTimedOut at 1.
TEST_F(DeviceMonitorTest, SilenceShowsDisconnectedAndSetsTheFlagForGood) {
  Pass(2900);
  EXPECT_EQ(StatusText(), "Декодер: отключен");
  EXPECT_EQ(Monitor().LinkTimedOut, 0);
  Pass(100);
  EXPECT_EQ(StatusText(), "Сотояние декодера: отключен.");
  EXPECT_EQ(Monitor().LinkTimedOut, 1);

  PostState(0x0001, Address(1));
  EXPECT_EQ(StatusText(), "Состояние декодера: рабочий режим.");
  EXPECT_EQ(Monitor().LinkTimedOut, 1);
}

TEST_F(DeviceMonitorTest, EveryStateReportRestartsTheTimeOut) {
  Pass(2500);
  PostState(0x0001, Address(1));
  // 5400 ms after the start but only 2900 after the report, so the time-out has not come; the next
  // 100 ms complete the 3000.
  Pass(2900);
  EXPECT_EQ(StatusText(), "Состояние декодера: рабочий режим.");
  Pass(100);
  EXPECT_EQ(StatusText(), "Сотояние декодера: отключен.");
  // It goes on firing while nothing comes.
  PostState(0x0001, Address(1));
  Pass(3000);
  EXPECT_EQ(StatusText(), "Сотояние декодера: отключен.");
}

TEST_F(DeviceMonitorTest, ReportOfAnotherKindChangesNothing) {
  Pass(2500);
  PostReport(0x42, 0x0001, Address(1));
  EXPECT_EQ(StatusText(), "Декодер: отключен");
  EXPECT_TRUE(ListEntries().empty());
  EXPECT_EQ(Monitor().DeviceTable[0].Address, 0u);
  // 2500 + 500 makes 3000 ms from the start: the time-out comes on schedule, which shows that the
  // foreign report did not restart it.
  Pass(500);
  EXPECT_EQ(StatusText(), "Сотояние декодера: отключен.");
}

TEST_F(DeviceMonitorTest, ChoosingAnEntryWithoutALinkFillsTheTargetBox) {
  PostState(0x8000, Address(7));
  mainForm->cbIpList->UserSelect(0);
  EXPECT_EQ(vcl::ToUtf8(mainForm->Edit2->Text()), "192.168.66.7");
}

// A link that is never started: no sockets, but it keeps its target.
class DeviceChoiceTest : public TWindowTest {
 protected:
  // The base set-up runs first because mainForm is used right after it. The form gets only a raw
  // pointer; the fixture owns the link.
  void SetUp() override {
    TWindowTest::SetUp();
    FLink = std::make_unique<zarvik::TDataExchangeThread>(true);
    mainForm->FExchangeThread = FLink.get();
  }
  void TearDown() override {
    // The form's pointer is cleared before the link is destroyed, so the form never holds a
    // dangling one while it is torn down.
    mainForm->FExchangeThread = nullptr;
    FLink.reset();
    TWindowTest::TearDown();
  }

  std::optional<zarvik::TEndpoint> Destination() { return FLink->CurrentDestination(); }

  std::unique_ptr<zarvik::TDataExchangeThread> FLink;
};

TEST_F(DeviceChoiceTest, ChosenEntryBecomesTheTarget) {
  PostState(0x0001, Address(3));
  PostState(0x8000, Address(7));
  mainForm->cbIpList->UserSelect(1);
  EXPECT_EQ(vcl::ToUtf8(mainForm->Edit2->Text()), "192.168.66.7");
  EXPECT_EQ(Destination(), (zarvik::TEndpoint{zarvik::TIpv4Address(Address(7)), 1309}));
}

struct TChoiceCase {
  const char* Entry;
  const char* Target;  // nullptr: Edit2 and the target stay as they were
};

TEST_F(DeviceChoiceTest, EntryTextIsReadAsFourNumbers) {
  const TChoiceCase cases[] = {
      {"192.168.66.7 boot", "192.168.66.7"},
      // Leading zeros are read as decimal and dropped.
      {"010.001.066.007 ", "10.1.66.7"},
      // No range is imposed on the numbers.
      {"300.1.2.3 ", "300.1.2.3"},
      {" 10. 0.+0.-1x", "10.0.0.-1"},
      {"10.0.0 ", nullptr},
      {"kivo 10.0.0.1", nullptr},
      {"", nullptr},
      // Too large for a number: read as no number rather than overflowing.
      {"99999999999.1.1.1 ", nullptr},
      {"10.0.0.2147483648 ", nullptr},
  };
  for (const TChoiceCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    mainForm->Edit2->SetText(u"before");
    FLink->SetTarget(u"192.168.66.99");
    mainForm->cbIpList->ClearItems();
    mainForm->cbIpList->AddItem(vcl::FromUtf8(c.Entry));
    mainForm->cbIpList->UserSelect(0);
    const std::string expected = c.Target != nullptr ? c.Target : "before";
    EXPECT_EQ(vcl::ToUtf8(mainForm->Edit2->Text()), expected);
    if (c.Target == nullptr) {
      ASSERT_TRUE(Destination().has_value());
      EXPECT_EQ(Destination()->Address, zarvik::TIpv4Address(Address(99)));
    }
  }
}

}  // namespace
}  // namespace window_test
