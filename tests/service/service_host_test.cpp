// The service's procedures on a tool host whose ports are bound on 127.0.0.1
// at ports of the system's choosing and whose sends go nowhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zarvik/net/udp.h"
#include "zarvik/protocol/target.h"
#include "zarvik/service/device_restart.h"
#include "zarvik/service/flash_targets_chosen.h"
#include "zarvik/service/gps_calibration.h"
#include "zarvik/service/tool_host.h"

namespace zarvik::service {
namespace {

// Builds the socket calls the host under test is opened with; the three set here replace real
// binding, sending and interface listing.
TSocketCalls LoopbackCalls() {
  TSocketCalls calls;
  // Ignores the endpoint asked for. Port 0 lets the system pick a free port, so a run does not
  // need the fixed ports to be free.
  calls.Bind = [](net::SocketHandle socket, const TEndpoint&) {
    return net::Bind(socket, TEndpoint{TIpv4Address(net::Ipv4(127, 0, 0, 1)), 0});
  };
  // Answers the full length, so a caller sees a complete send although nothing leaves.
  calls.SendTo = [](net::SocketHandle, const void*, std::size_t length, const TEndpoint&) {
    return static_cast<long>(length);
  };
  calls.ListInterfaces = [](net::SocketHandle) { return std::vector<net::TInterfaceInfo>{}; };
  return calls;
}

class ServiceHostTest : public ::testing::Test {
 protected:
  // Call this first in each test, since Host() dereferences what it opens. The flag is captured by
  // value, so the host gets the same answer each time it asks.
  void Open(bool interrupted) {
    TLinkHostOptions options;
    options.Link.Sockets = LoopbackCalls();
    options.Interrupted = [interrupted] { return interrupted; };
    FOpening = TToolHost::Open(std::move(options));
    ASSERT_NE(FOpening.Host, nullptr) << "the tool host did not open on loopback";
  }
  TLinkHost& Host() { return FOpening.Host->Host(); }

  // Owns the host, so references from Host() hold until the fixture is destroyed or Open runs
  // again.
  TToolHostOpening FOpening;
};

TEST_F(ServiceHostTest, GivenTargetsKeepTheirOrderAndRefuseAnAddressGivenTwice) {
  Open(false);
  // An empty Fault means the row expects targets; otherwise Text is the address the refusal must
  // name.
  struct TCase {
    std::vector<std::string> Texts;
    std::optional<TTargetFault> Fault;
    std::string Text;
  };
  const TCase cases[] = {
      // Each once: the targets as given.
      {{"10.0.0.12", "10.0.0.11"}, std::nullopt, ""},
      // One address twice, however far apart: it is named.
      {{"10.0.0.11", "10.0.0.12", "10.0.0.11"}, TTargetFault::Repeated, "10.0.0.11"},
  };
  for (const TCase& row : cases) {
    const auto given = GivenTargets(Host(), row.Texts, std::nullopt);
    if (!row.Fault) {
      ASSERT_TRUE(std::holds_alternative<std::vector<update::TUpdateTarget>>(given));
      const auto& targets = std::get<std::vector<update::TUpdateTarget>>(given);
      ASSERT_EQ(targets.size(), row.Texts.size());
      // Compared index by index: the first row is not in ascending order, so sorted targets would
      // fail.
      for (std::size_t index = 0; index < targets.size(); ++index) {
        EXPECT_EQ(targets[index].Destination.Address.Text(), row.Texts[index]);
      }
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TNoTargets>(given)) << row.Texts.size() << " texts";
    EXPECT_EQ(std::get<TNoTargets>(given).Fault, *row.Fault);
    EXPECT_EQ(std::get<TNoTargets>(given).Text, row.Text);
  }
}

// Once interrupted, neither a restart nor a calibration request goes out.
TEST_F(ServiceHostTest, AnInterruptedHostSendsNoCommand) {
  Open(true);
  const TEndpoint device{TIpv4Address(net::Ipv4(127, 0, 0, 2)), kMainPort};
  // Shared by both requests' callbacks, so one check at the end covers the two.
  bool sent = false;
  const TRestartResult restart = RestartDevice(
      Host(), device, true, 10, [] { return std::string(); }, [&] { sent = true; });
  EXPECT_EQ(restart.End, TRestartEnd::Interrupted);
  EXPECT_EQ(restart.ResetsSent, 0);
  const TCalibrationResult calibration =
      CalibrateGps(Host(), device, 10, [&](bool) { sent = true; });
  EXPECT_EQ(calibration.End, TCalibrationEnd::Interrupted);
  EXPECT_FALSE(sent);
}

// A request's callbacks capture its own state: none is left on the host once it returns.
TEST_F(ServiceHostTest, NoCallbackOutlivesItsRequest) {
  // Interrupted from the start, so neither request needs a device to answer before it returns.
  Open(true);
  const TEndpoint device{TIpv4Address(net::Ipv4(127, 0, 0, 2)), kMainPort};
  RestartDevice(
      Host(), device, true, 10, [] { return std::string(); }, [] {});
  // Checked before the calibration starts, which could otherwise replace or clear a callback the
  // restart had left.
  EXPECT_FALSE(Host().OnReport) << "after a restart";
  CalibrateGps(Host(), device, 10, [](bool) {});
  EXPECT_FALSE(Host().OnReport) << "after a calibration";
  EXPECT_FALSE(Host().OnGpsCalib) << "after a calibration";
}

}  // namespace
}  // namespace zarvik::service
