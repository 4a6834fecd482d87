// The real window with its device link on the private test network: what the
// service commands send, a report that outlives the close, and simulated
// devices coming and going.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device_monitor.h"
#include "main_form.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/window_lan_test.h"

namespace {

using zarvik::testing::ReceiveWithin;
using zarvik::testing::TReceived;

// Only keeps a broken test from hanging; never what a test asserts.
constexpr int kPatienceMilliseconds = 120'000;

// Drives the real form against sockets that play the devices. Tests open the device sockets first,
// then show the window, then click or post messages and compare what arrives on the sockets with
// what the form displays.
class WindowLanTest : public zarvik::testing::TWindowLanTest {
 protected:
  // Shows the window and waits for the link's first probe at the default
  // device, so the link's sockets are open.
  void ShowAndWaitForTheLink(zarvik::net::SocketHandle defaultDevice) {
    FForm->Show();
    ASSERT_NE(FForm->FExchangeThread, nullptr);
    // The probe is the 7-character text ZARVIKO, which is why the size alone identifies it.
    ASSERT_TRUE(NextOfSize(defaultDevice, 7).has_value());
  }

  // The next datagram of `size` bytes, skipping the link's probes.
  static std::optional<TReceived> NextOfSize(zarvik::net::SocketHandle socket, std::size_t size) {
    // The patience applies to each datagram, not to the whole search. An empty result means
    // nothing came in that time and is passed on, so callers assert has_value() before reading the
    // bytes.
    for (;;) {
      std::optional<TReceived> received = ReceiveWithin(socket, kPatienceMilliseconds);
      if (!received || received->Bytes.size() == size) {
        return received;
      }
    }
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (int index = 0; index < FForm->cbIpList->ItemCount(); ++index) {
      entries.push_back(vcl::ToUtf8(FForm->cbIpList->Item(index)));
    }
    return entries;
  }

  // Compares the whole entry, including the trailing space that a decoder in working mode has
  // after its address in place of a suffix.
  bool Listed(const std::string& entry) const {
    const std::vector<std::string> entries = Entries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
};

// The reset frame spelled out by hand, with bytes 3 to 17 zero. It does not use MakeCommandFrame,
// so a change in the encoder shows up as a mismatch here.
std::string ResetFrameBytes() {
  std::string frame(20, '\0');
  frame[0] = '\xAA';
  frame[1] = '\x55';
  frame[2] = '\x82';
  frame[18] = '\xDE';
  frame[19] = '\xAD';
  return frame;
}

TEST_F(WindowLanTest, ResetGoesToTheDefaultDeviceOrToTheTypedTarget) {
  const zarvik::net::SocketHandle defaultDevice = OpenDeviceSocket(DeviceAddress(), 1309);
  const std::string second = AddDeviceAddress();
  // Port 2309 differs from the default device's 1309, so a frame arriving here proves that the
  // typed port was used.
  const zarvik::net::SocketHandle typedTarget = OpenDeviceSocket(second, 2309);
  ShowAndWaitForTheLink(defaultDevice);

  FForm->sSpeedButton2->Click();
  std::optional<TReceived> frame = NextOfSize(defaultDevice, 20);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->Bytes, ResetFrameBytes());
  EXPECT_EQ(frame->Port, 1309);

  FForm->Edit2->SetText(vcl::FromUtf8(second + ":2309"));
  FForm->sSpeedButton2->Click();
  FForm->sSpeedButton2->Click();
  // Two clicks must give two frames. ReceiveWithin is used instead of NextOfSize, so a probe
  // arriving at the typed target ahead of them would fail the comparison.
  for (int press = 0; press < 2; ++press) {
    frame = ReceiveWithin(typedTarget, kPatienceMilliseconds);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Bytes, ResetFrameBytes());
  }
}

TEST_F(WindowLanTest, CalibrationRequestGoesToTheTargetWithItsZeroByte) {
  const zarvik::net::SocketHandle defaultDevice = OpenDeviceSocket(DeviceAddress(), 1309);
  const std::string second = AddDeviceAddress();
  const zarvik::net::SocketHandle target = OpenDeviceSocket(second, 1309);
  ShowAndWaitForTheLink(defaultDevice);

  FForm->Edit2->SetText(vcl::FromUtf8(second));
  FForm->sSpeedButton3->Click();
  std::optional<TReceived> request = NextOfSize(target, 18);
  ASSERT_TRUE(request.has_value());
  // The text has 17 characters and the zero byte makes 18. The explicit length keeps that zero,
  // which the plain C-string constructor would drop.
  EXPECT_EQ(request->Bytes, std::string("STARTGPSCALIB:600\0", 18));
}

TEST_F(WindowLanTest, ReportQueuedBeforeCloseIsHandledAndNothingIsSentAfter) {
  const zarvik::net::SocketHandle defaultDevice = OpenDeviceSocket(DeviceAddress(), 1309);
  ShowAndWaitForTheLink(defaultDevice);

  vcl::PostMessageA(FForm->Handle(), zarvik::WM_DEVICE_REPORT,
                    zarvik::MakeReportWParam(zarvik::REPORT_STATE, 0x8002),
                    static_cast<std::intptr_t>(zarvik::testing::ParseAddress(DeviceAddress())));
  FForm->Close();
  EXPECT_EQ(FForm->FExchangeThread, nullptr);
  EXPECT_EQ(FForm->FLinkHost, nullptr);

  vcl::Application->ProcessMessages();
  EXPECT_EQ(Entries(), std::vector<std::string>{"192.168.66.1 boot"});
  EXPECT_EQ(vcl::ToUtf8(FForm->mainStatusBar->Panel(0).Text),
            "Сотояние декодера: обновление ПО.(2)");

  FForm->cbIpList->UserSelect(0);
  FForm->sSpeedButton2->Click();
  FForm->sSpeedButton3->Click();
  for (const TReceived& received : ReceiveBeforeMarker(defaultDevice, DeviceAddress(), 1309)) {
    EXPECT_EQ(received.Bytes, "ZARVIKO") << "only probes from before the close";
  }

  // A device that reports after the close reaches no one.
  const std::string state(
      reinterpret_cast<const char*>(zarvik::MakeCommandFrame(zarvik::CMD_STATE, 0x0001).data()),
      zarvik::kCommandFrameSize);
  zarvik::net::SendTo(
      defaultDevice, state.data(), state.size(),
      zarvik::TEndpoint{
          zarvik::TIpv4Address(zarvik::testing::ParseAddress(zarvik::testing::kTestLanHostAddress)),
          1309});
  // Handled by then, or dropped with the socket.
  ASSERT_TRUE(zarvik::testing::RunUntil([] {
    return zarvik::testing::PortIsFree(1309) && zarvik::testing::PortIsFree(4309);
  })) << "the link did not close its sockets";
  EXPECT_EQ(FForm->LastStateWord, 0x8002);
}

TEST_F(WindowLanTest, SimulatedDevicesAreListedFollowedAndDroppedWhenSilent) {
  const std::string updating = AddDeviceAddress();
  const std::string repeater = AddDeviceAddress();
  const std::string console = AddDeviceAddress();
  const std::string leaving = AddDeviceAddress();
  // The last decoder answers one datagram, then falls silent for good.
  SpawnInDevices({ZARVIK_DEVSIM, "--host", zarvik::testing::kTestLanHostAddress, "--device",
                  "decoder@" + DeviceAddress(), "--device", "decoder@" + updating + ",state=0x8005",
                  "--device", "repeater@" + repeater, "--device", "console@" + console, "--device",
                  "decoder@" + leaving + ",silent-after=1"});

  // The status text due for each state word. The lookup below uses at(), which throws on a word
  // missing here, so an unexpected state fails the test instead of passing unnoticed.
  const std::map<std::uint16_t, std::string> texts = {
      {0x0001, "Состояние декодера: рабочий режим."},
      {0x8005, "Сотояние декодера: обновление ПО.(5)"},
      {0x4000, "Состояние декодера: ретранслятор."},
      {0xAB54, "Состояние декодера: KIVO консоль."},
  };
  const std::vector<std::string> expected = {DeviceAddress() + " ", updating + " boot",
                                             repeater + " retr", console + " kivo", leaving + " "};
  // Collects the distinct state words seen. Five devices run, but four words are enough, because
  // two of the decoders are started without a state of their own.
  std::set<std::uint16_t> followed;
  FForm->Show();
  EXPECT_TRUE(zarvik::testing::RunUntil([&] {
    // Empty until the first report has been handled; before that there is no text to compare.
    if (FForm->LastStateWord) {
      const std::string shown = vcl::ToUtf8(FForm->mainStatusBar->Panel(0).Text);
      EXPECT_EQ(shown, texts.at(*FForm->LastStateWord));
      followed.insert(*FForm->LastStateWord);
    }
    // All five entries must be listed in the same poll, so the decoder that falls silent has to be
    // seen before its removal is awaited below.
    return followed.size() == texts.size() &&
           std::all_of(expected.begin(), expected.end(),
                       [&](const std::string& entry) { return Listed(entry); });
  })) << ::testing::PrintToString(Entries());

  EXPECT_TRUE(zarvik::testing::RunUntil([&] { return !Listed(leaving + " "); }));
  // The devices that still answer must remain, which tells dropping one silent device from
  // emptying the whole list.
  EXPECT_TRUE(Listed(DeviceAddress() + " "));
  EXPECT_TRUE(Listed(console + " kivo"));
}

}  // namespace
