// A device's restart, proven by its answers to probes, driven event by event
// against fake devices on a driven microsecond clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "zarvik/testing/fake_lan.h"
#include "zarvik/update/device_reset.h"

namespace zarvik::update {
namespace {

const TEndpoint kDecoder{TIpv4Address(0x0142A8C0), kMainPort};  // 192.168.66.1

struct TResetCase {
  const char* Name;
  bool Present;
  bool InUpdateMode;
  bool Quiet;
  bool Restarts;
  TResetOutcome Outcome;
  int ResetsSent;
};

class DeviceResetTest : public ::testing::TestWithParam<TResetCase> {
 protected:
  void Simulate(const std::function<bool()>& stop) {
    FLan.Simulate({[this] { return FReset.Deadline(); },
                   [this] { FReset.Tick(FPort.Clock); },
                   [this](const TDeviceReport& report) { FReset.Report(report); },
                   {}},
                  120 * kSecond, stop);
  }

  TFakePort FPort;
  TFakeLan FLan{FPort};
  TDeviceReset FReset{kDecoder, false, FPort, 10 * kSecond};
};

// A device that restarts falls silent and answers again; one that ignores the
// reset answers every probe and is told apart, whether it reports by itself
// or only when asked; nobody there proves nothing.
TEST_P(DeviceResetTest, OnlyTheDevicesAnswersDecide) {
  const TResetCase& row = GetParam();
  if (row.Present) {
    TFakeDevice& device = FLan.Add(kDecoder);
    device.StartsInUpdateMode = row.InUpdateMode;
    device.Faults.Quiet = row.Quiet;
    device.Faults.IgnoreReset = !row.Restarts;
    // As long as the simulator's decoder boots.
    device.RestartMilliseconds = 1000;
  }
  FReset.Listen();
  Simulate([this] { return FReset.Listened(); });
  EXPECT_TRUE(FReset.Listened());
  EXPECT_TRUE(FPort.TimesOf("RESET").empty()) << "nothing but probes before the reset";
  FReset.Reset();
  Simulate([this] { return FReset.Outcome() != TResetOutcome::Waiting; });
  EXPECT_EQ(FReset.Outcome(), row.Outcome);
  EXPECT_EQ(FReset.ResetsSent(), row.ResetsSent);
  EXPECT_EQ(FReset.FromUpdateMode(), row.Present && row.InUpdateMode);
  EXPECT_EQ(FReset.HeardAfterReset(), row.Present);
  if (row.Present && row.Restarts) {
    EXPECT_FALSE(FLan.Devices.front().InUpdateMode());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceResetTest,
    ::testing::Values(
        TResetCase{"Restarts", true, false, false, true, TResetOutcome::Restarted, 1},
        TResetCase{"QuietRestarts", true, false, true, true, TResetOutcome::Restarted, 1},
        TResetCase{"IgnoresIt", true, false, false, false, TResetOutcome::NotRestarted, 5},
        TResetCase{"QuietIgnoresIt", true, false, true, false, TResetOutcome::NotRestarted, 5},
        TResetCase{"LeavesUpdateMode", true, true, true, true, TResetOutcome::Restarted, 1},
        TResetCase{"StaysInUpdateMode", true, true, true, false, TResetOutcome::NotRestarted, 5},
        TResetCase{"NobodyThere", false, false, false, false, TResetOutcome::Unproven, 1}),
    [](const auto& testCase) { return testCase.param.Name; });

// Its answers before the reset say what it is: a console is sent no reset,
// and a scoreboard is reached only on its own port.
TEST(DeviceResetKindTest, AnswersBeforeTheResetShowTheKind) {
  struct TKindCase {
    const char* Name;
    TEndpoint Device;
    std::uint16_t StateWord;
    std::uint16_t From;
    TKindFit Fit;
  };
  const TKindCase cases[] = {
      {"Decoder", kDecoder, 0x0001, kMainPort, TKindFit::Fits},
      {"Console", kDecoder, 0xAB54, kMainPort, TKindFit::OtherKind},
      {"ScoreboardOnItsPort",
       {kDecoder.Address, kSecondDevicePort},
       0x0001,
       kSecondDevicePort,
       TKindFit::Fits},
      {"ScoreboardOffItsPort", kDecoder, 0x0001, kSecondDevicePort, TKindFit::ScoreboardOffItsPort},
  };
  for (const TKindCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TFakePort port;
    TDeviceReset reset(row.Device, false, port, 10 * kSecond);
    reset.Listen();
    for (int answer = 0; answer < kReportsBeforeCommand; ++answer) {
      port.Clock += 100 * kMillisecond;
      reset.Report({REPORT_STATE, row.StateWord, {row.Device.Address, row.From}, port.Clock});
    }
    EXPECT_TRUE(reset.Listened());
    EXPECT_EQ(reset.Fit({TDeviceKind::Decoder, TDeviceKind::Scoreboard}), row.Fit);
  }
}

// On a track every device reports; another address's answers neither tell
// the kind nor end the listening.
TEST(DeviceResetKindTest, OnlyTheDevicesOwnAddressIsListenedTo) {
  TFakePort port;
  TDeviceReset reset(kDecoder, false, port, 10 * kSecond);
  reset.Listen();
  for (int answer = 0; answer < kReportsBeforeCommand; ++answer) {
    port.Clock += 100 * kMillisecond;
    reset.Report({REPORT_STATE,
                  0xAB54,
                  {TIpv4Address(kDecoder.Address.NetworkOrder() + 1), kMainPort},
                  port.Clock});
  }
  EXPECT_FALSE(reset.Listened());
  EXPECT_FALSE(reset.HeardBeforeReset());
  EXPECT_FALSE(reset.Kind().has_value());
}

}  // namespace
}  // namespace zarvik::update
