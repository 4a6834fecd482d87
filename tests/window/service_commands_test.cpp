// The calibration numbers and the commands while no link runs. What the
// commands send is checked on the test network.
#include <climits>
#include <string>

#include "zarvik/testing/window_fixture.h"

namespace window_test {
namespace {

using ServiceCommandsTest = TWindowTest;

struct TGpsCase {
  std::int32_t First, Second;
  const char* Label1;
  const char* Label2;
};

TEST_F(ServiceCommandsTest, CalibrationNumbersAreShownSigned) {
  const TGpsCase cases[] = {
      {125, -40, "125", "-40"},
      {-7, 3, "-7", "3"},
      {INT_MIN, INT_MAX, "-2147483648", "2147483647"},
      {0, 0, "0", "0"},
  };
  for (const TGpsCase& c : cases) {
    SCOPED_TRACE(c.Label1);
    // The link posts the 32-bit patterns of both numbers.
    vcl::PostMessageA(mainForm->Handle(), zarvik::WM_GPS_CALIB, static_cast<std::uint32_t>(c.First),
                      static_cast<std::intptr_t>(static_cast<std::uint32_t>(c.Second)));
    vcl::Application->ProcessMessages();
    EXPECT_EQ(vcl::ToUtf8(mainForm->Label1->Caption()), c.Label1);
    EXPECT_EQ(vcl::ToUtf8(mainForm->Label2->Caption()), c.Label2);
  }
}

TEST_F(ServiceCommandsTest, CalibrationReportLeavesTheDeviceMonitorAlone) {
  vcl::PostMessageA(mainForm->Handle(), zarvik::WM_GPS_CALIB, 1, 2);
  vcl::Application->ProcessMessages();
  EXPECT_EQ(StatusText(), "Декодер: отключен");
  EXPECT_TRUE(ListEntries().empty());
}

TEST_F(ServiceCommandsTest, CommandsWithoutALinkDoNothing) {
  mainForm->Edit2->SetText(u"127.0.0.1");
  mainForm->sSpeedButton2->Click();
  mainForm->sSpeedButton3->Click();
  EXPECT_EQ(vcl::ToUtf8(mainForm->Label1->Caption()), "0");
  EXPECT_EQ(vcl::ToUtf8(mainForm->Edit2->Text()), "127.0.0.1");
  EXPECT_TRUE(vcl::testing::ShownMessageBoxes().empty());
}

}  // namespace
}  // namespace window_test
