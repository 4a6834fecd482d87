// What a service command learns of its device before and after it sends:
// the kind its state reports show, whether it has been heard enough, and
// which GPS numbers are its answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/service_target.h"

namespace zarvik::update {
namespace {

constexpr TIpv4Address kDevice(0x0142A8C0);  // 192.168.66.1
constexpr TIpv4Address kOther(0x0242A8C0);   // 192.168.66.2
constexpr std::uint16_t kWorking = 0x0001;
constexpr std::uint16_t kConsole = 0xAB54;

struct THeard {
  TIpv4Address Address;
  std::uint16_t StateWord;
  std::uint16_t Port;  // as the link gives it: 2309 once heard on the auxiliary socket
};

struct TFitCase {
  const char* Name;
  std::uint16_t TargetPort;
  std::vector<THeard> Reports;
  std::initializer_list<TDeviceKind> Wanted;
  TKindFit Fit;
};

void PrintTo(const TFitCase& row, std::ostream* out) {
  *out << row.Name;
}

class ServiceTargetFitTest : public ::testing::TestWithParam<TFitCase> {};

TEST_P(ServiceTargetFitTest, KindDecidesWhetherTheCommandGoesOut) {
  const TFitCase& row = GetParam();
  TServiceTarget device({kDevice, row.TargetPort});
  for (const THeard& heard : row.Reports) {
    device.Report({REPORT_STATE, heard.StateWord, {heard.Address, heard.Port}, 0});
  }
  EXPECT_EQ(device.Fit(row.Wanted), row.Fit);
}

const std::initializer_list<TDeviceKind> kResetKinds{TDeviceKind::Decoder, TDeviceKind::Scoreboard};
const std::initializer_list<TDeviceKind> kGpsKinds{TDeviceKind::Decoder};

INSTANTIATE_TEST_SUITE_P(
    Kinds, ServiceTargetFitTest,
    ::testing::Values(
        // Nothing heard: the command goes out and its own wait tells.
        TFitCase{"NotHeard", kMainPort, {}, kResetKinds, TKindFit::Fits},
        TFitCase{"Decoder", kMainPort, {{kDevice, kWorking, 1309}}, kGpsKinds, TKindFit::Fits},
        TFitCase{
            "Console", kMainPort, {{kDevice, kConsole, 1309}}, kResetKinds, TKindFit::OtherKind},
        // Another device's reports say nothing of the target.
        TFitCase{"OtherDevicesConsole",
                 kMainPort,
                 {{kOther, kConsole, 1309}},
                 kResetKinds,
                 TKindFit::Fits},
        TFitCase{"ScoreboardOnItsPort",
                 kSecondDevicePort,
                 {{kDevice, kWorking, 2309}},
                 kResetKinds,
                 TKindFit::Fits},
        TFitCase{"ScoreboardOffItsPort",
                 kMainPort,
                 {{kDevice, kWorking, 2309}},
                 kResetKinds,
                 TKindFit::ScoreboardOffItsPort},
        TFitCase{"ScoreboardForGps",
                 kSecondDevicePort,
                 {{kDevice, kWorking, 2309}},
                 kGpsKinds,
                 TKindFit::OtherKind},
        // Heard on its own port once, it stays a scoreboard.
        TFitCase{"ScoreboardLaterOnTheMainPort",
                 kMainPort,
                 {{kDevice, kWorking, 2309}, {kDevice, kWorking, 1309}},
                 kGpsKinds,
                 TKindFit::OtherKind},
        // Its last state decides.
        TFitCase{"LastStateDecides",
                 kMainPort,
                 {{kDevice, kConsole, 1309}, {kDevice, kWorking, 1309}},
                 kGpsKinds,
                 TKindFit::Fits}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ServiceTargetTest, ListenedOnlyByTheTargetsOwnStateReports) {
  TServiceTarget device({kDevice, kMainPort});
  device.Report({REPORT_STATE, kWorking, {kOther, kMainPort}, 0});
  device.Report({REPORT_ERASED, 0, {kDevice, kMainPort}, 0});
  for (int heard = 0; heard < kReportsBeforeCommand; ++heard) {
    EXPECT_FALSE(device.Listened()) << heard;
    device.Report({REPORT_STATE, kWorking, {kDevice, kMainPort}, 0});
  }
  EXPECT_TRUE(device.Listened());
}

// Numbers before the request, and another device's, answer nothing; the
// target's first after it are kept.
TEST(ServiceTargetTest, GpsAnswerIsTheTargetsFirstNumbersAfterTheRequest) {
  TServiceTarget device({kDevice, kMainPort});
  device.GpsNumbersReported(1, 2, kDevice.NetworkOrder());
  device.CalibrationRequested();
  device.GpsNumbersReported(3, 4, kOther.NetworkOrder());
  EXPECT_FALSE(device.Numbers());
  device.GpsNumbersReported(-5, 6, kDevice.NetworkOrder());
  device.GpsNumbersReported(7, 8, kDevice.NetworkOrder());
  ASSERT_TRUE(device.Numbers());
  EXPECT_EQ(device.Numbers()->First, -5);
  EXPECT_EQ(device.Numbers()->Second, 6);
}

}  // namespace
}  // namespace zarvik::update
