// The tool's link host and discovery on loopback: the link's ports are bound
// on 127.0.0.1 at ports of the system's choosing, its sends go nowhere, and
// each device is a socket on an address of its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vcl/backends.h"
#include "vcl/forms.h"
#include "vcl/testing.h"
#include "zarvik/host/discovery.h"
#include "zarvik/host/link_host.h"
#include "zarvik/net/udp.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

namespace zarvik {
namespace {

// Only keeps a broken test from hanging; never what a test asserts.
constexpr std::int64_t kHangGuardMilliseconds = 120'000;

constexpr std::uint16_t kWorking = 0x0001;
constexpr std::uint16_t kUpdateMode = 0x8002;

struct TBoundPorts {
  std::mutex Lock;
  // Where each of the link's ports really listens.
  std::map<std::uint16_t, std::uint16_t> Loopback;
};

// `refused`: the one port whose bind fails, 0 for none.
TSocketCalls LoopbackCalls(std::uint16_t refused, const std::shared_ptr<TBoundPorts>& ports) {
  TSocketCalls calls;
  calls.Bind = [refused, ports](net::SocketHandle socket, const TEndpoint& local) {
    if (local.Port == refused ||
        !net::Bind(socket, TEndpoint{TIpv4Address(net::Ipv4(127, 0, 0, 1)), 0})) {
      return false;
    }
    std::lock_guard guard(ports->Lock);
    ports->Loopback[local.Port] = net::LocalPort(socket);
    return true;
  };
  calls.SendTo = [](net::SocketHandle, const void*, std::size_t length, const TEndpoint&) {
    return static_cast<long>(length);
  };
  calls.ListInterfaces = [](net::SocketHandle) { return std::vector<net::TInterfaceInfo>{}; };
  return calls;
}

class LinkHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application = new vcl::TApplication(vcl::headless::Backend());
    vcl::Application->Initialize();
    vcl::testing::ClearShownMessageBoxes();
  }
  void TearDown() override {
    for (const net::SocketHandle socket : FDevices) {
      net::Close(socket);
    }
    FOpening.Host.reset();
    delete vcl::Application;
    vcl::Application = nullptr;
  }

  void Open(
      std::uint16_t refused = 0, std::function<bool()> interrupted = [] { return false; }) {
    TLinkHostOptions options;
    options.Link.Sockets = LoopbackCalls(refused, FPorts);
    options.Interrupted = std::move(interrupted);
    FOpening = TLinkHost::Open(std::move(options));
  }

  // A device's socket on 127.0.0.`last`.
  net::SocketHandle Device(std::uint8_t last) {
    const net::SocketHandle socket = net::OpenUdp();
    EXPECT_TRUE(net::Bind(socket, TEndpoint{TIpv4Address(net::Ipv4(127, 0, 0, last)), 0}));
    FDevices.push_back(socket);
    return socket;
  }

  void Send(net::SocketHandle device, const std::string& datagram, std::uint16_t linkPort) {
    std::uint16_t port = 0;
    {
      std::lock_guard guard(FPorts->Lock);
      port = FPorts->Loopback.at(linkPort);
    }
    net::SendTo(device, datagram.data(), datagram.size(),
                TEndpoint{TIpv4Address(net::Ipv4(127, 0, 0, 1)), port});
  }

  static std::string StateFrame(std::uint16_t value) {
    const CommandFrame frame = MakeCommandFrame(CMD_STATE, value);
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
  }

  // Waits for a sighting of 127.0.0.`last` that `matches`.
  static std::optional<TSighting> Sighted(TLinkHost& host, const TDiscovery& discovery,
                                          std::uint8_t last,
                                          const std::function<bool(const TSighting&)>& matches) {
    std::optional<TSighting> found;
    const TIpv4Address address(net::Ipv4(127, 0, 0, last));
    host.WaitUntil(
        [&] {
          for (const TSighting& sighting : discovery.Sightings()) {
            if (sighting.Address == address && matches(sighting)) {
              found = sighting;
            }
          }
          return found.has_value();
        },
        kHangGuardMilliseconds);
    return found;
  }

  std::shared_ptr<TBoundPorts> FPorts = std::make_shared<TBoundPorts>();
  TLinkOpening FOpening;
  std::vector<net::SocketHandle> FDevices;
};

// The tool would hear no device on a port it cannot bind: no host, the port
// named, and no message box, which a terminal has no one to close.
TEST_F(LinkHostTest, APortThatCannotBeBoundGivesNoHostAndNamesThePort) {
  const struct {
    const char* Name;
    std::uint16_t Refused;
  } cases[] = {
      {"main port", kMainPort},
      {"auxiliary port", kAuxPort},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    Open(testCase.Refused);
    EXPECT_EQ(FOpening.Host, nullptr);
    EXPECT_EQ(FOpening.UnboundPort, testCase.Refused);
    EXPECT_TRUE(vcl::testing::ShownMessageBoxes().empty());
  }
  Open();
  EXPECT_NE(FOpening.Host, nullptr);
  EXPECT_EQ(FOpening.UnboundPort, 0);
}

// Only scoreboards send to the auxiliary socket, and their update mode looks
// like any decoder's: once heard there, a device stays a scoreboard, also in
// the reports it sends to the main socket.
TEST_F(LinkHostTest, DiscoveryKeepsADeviceHeardOnTheAuxiliarySocketAScoreboard) {
  Open();
  ASSERT_NE(FOpening.Host, nullptr);
  TLinkHost& host = *FOpening.Host;
  const TDiscovery discovery(host);
  const net::SocketHandle decoder = Device(2);
  const net::SocketHandle scoreboard = Device(3);

  Send(scoreboard, StateFrame(kWorking), kAuxPort);
  ASSERT_TRUE(Sighted(host, discovery, 3, [](const TSighting&) { return true; }));
  Send(scoreboard, StateFrame(kUpdateMode), kMainPort);
  const std::optional<TSighting> inUpdateMode = Sighted(
      host, discovery, 3, [](const TSighting& seen) { return seen.StateWord == kUpdateMode; });
  ASSERT_TRUE(inUpdateMode);
  EXPECT_EQ(inUpdateMode->Kind, TDeviceKind::Scoreboard);

  Send(decoder, StateFrame(kUpdateMode), kMainPort);
  const std::optional<TSighting> heard =
      Sighted(host, discovery, 2, [](const TSighting&) { return true; });
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->Kind, TDeviceKind::Decoder);

  ASSERT_EQ(discovery.Sightings(TDeviceKind::Scoreboard).size(), 1u);
  EXPECT_EQ(discovery.Sightings(TDeviceKind::Scoreboard).front().Address,
            TIpv4Address(net::Ipv4(127, 0, 0, 3)));
  EXPECT_EQ(discovery.Sightings(TDeviceKind::Decoder).size(), 1u);
}

// A procedure is handed what comes until it ends, and its display is drawn
// only between passes that did not end it; an interruption ends it at once.
TEST_F(LinkHostTest, RunToEndDrivesAProcedureUntilItEndsOrIsInterrupted) {
  bool interrupted = false;
  Open(0, [&interrupted] { return interrupted; });
  ASSERT_NE(FOpening.Host, nullptr);
  TLinkHost& host = *FOpening.Host;
  int states = 0;
  host.OnState = [&states](std::uint32_t, std::uint16_t) { ++states; };
  int passes = 0;
  const auto drawn = [&passes] { ++passes; };

  EXPECT_EQ(host.RunToEnd([] { return true; }, drawn), TWaitResult::Done);
  EXPECT_EQ(passes, 0);

  const net::SocketHandle device = Device(2);
  Send(device, StateFrame(kWorking), kMainPort);
  Send(device, StateFrame(kUpdateMode), kMainPort);
  EXPECT_EQ(host.RunToEnd([&states] { return states == 2; }, drawn), TWaitResult::Done);
  EXPECT_EQ(states, 2);

  interrupted = true;
  passes = 0;
  EXPECT_EQ(host.RunToEnd([] { return false; }, drawn), TWaitResult::Interrupted);
  EXPECT_EQ(passes, 0);
}

// Ctrl+C during a scan's listening gives no list, not a short one.
TEST_F(LinkHostTest, AnInterruptedDiscoveryGivesNoDevices) {
  Open(0, [] { return true; });
  ASSERT_NE(FOpening.Host, nullptr);
  std::vector<std::size_t> told;
  EXPECT_FALSE(Discover(*FOpening.Host, kHangGuardMilliseconds, std::nullopt,
                        [&told](std::size_t heard, std::int64_t) { told.push_back(heard); }));
  EXPECT_EQ(told, std::vector<std::size_t>{0});
}

// A scoreboard's name comes in its own text; a text from an address never
// heard in a report is no device, and "OK" is a scoreboard without a name.
TEST_F(LinkHostTest, DiscoveryNamesScoreboardsByTheirTexts) {
  Open();
  ASSERT_NE(FOpening.Host, nullptr);
  TLinkHost& host = *FOpening.Host;
  const TDiscovery discovery(host);
  const net::SocketHandle named = Device(2);
  const net::SocketHandle unnamed = Device(3);
  const net::SocketHandle textOnly = Device(4);

  Send(textOnly, "SCOREBOARD:Finish", kMainPort);
  Send(named, "SCOREBOARD:Start", kMainPort);
  Send(unnamed, "SCOREBOARD:OK", kMainPort);
  Send(named, StateFrame(kWorking), kAuxPort);
  Send(unnamed, StateFrame(kWorking), kAuxPort);
  // After the texts on the same socket, so they are handed over by then.
  const net::SocketHandle last = Device(5);
  Send(last, StateFrame(kWorking), kMainPort);
  ASSERT_TRUE(Sighted(host, discovery, 5, [](const TSighting&) { return true; }));
  ASSERT_TRUE(Sighted(host, discovery, 2, [](const TSighting&) { return true; }));
  ASSERT_TRUE(Sighted(host, discovery, 3, [](const TSighting&) { return true; }));

  const std::vector<TSighting> scoreboards = discovery.Sightings(TDeviceKind::Scoreboard);
  ASSERT_EQ(scoreboards.size(), 2u);
  EXPECT_EQ(scoreboards[0].Name, "Start");
  EXPECT_EQ(scoreboards[1].Name, std::nullopt);
  EXPECT_EQ(discovery.Count(), 3u);
}

}  // namespace
}  // namespace zarvik
