// The socket seam, exercised only inside the private test LAN.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "zarvik/net/udp.h"
#include "zarvik/testing/test_lan.h"

namespace zarvik::net {
namespace {

using testing::ParseAddress;
using testing::ReceiveWithin;

TEST(Ipv4Test, FirstNumberGoesToTheLowestAddressedByte) {
  // Looked at byte by byte in memory, so the check holds whatever the machine's byte order; as a
  // number the value differs between the two orders.
  const std::uint32_t address = Ipv4(192, 168, 66, 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[1], 168);
  EXPECT_EQ(bytes[2], 66);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(address, ParseAddress("192.168.66.1"));
}

class UdpLanTest : public testing::TTestLan {};

TEST_F(UdpLanTest, DatagramCarriesItsBytesAndTheSendersAddressAndPort) {
  const SocketHandle device = OpenDeviceSocket(DeviceAddress(), 1309);
  const SocketHandle host = OpenHostSocket("0.0.0.0", 4444);
  ASSERT_NE(device, kInvalidSocket);
  ASSERT_NE(host, kInvalidSocket);
  // The length is given because the payload holds a zero byte: a view made from the literal alone
  // would end after "ZAR", and a zero byte cutting the datagram short would go unnoticed.
  const std::string_view payload("ZAR\0VIKO", 8);
  EXPECT_EQ(SendTo(host, payload.data(), payload.size(),
                   TEndpoint{TIpv4Address(Ipv4(192, 168, 66, 1)), 1309}),
            8);

  const auto received = ReceiveWithin(device, 2000);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->Bytes, payload);
  EXPECT_EQ(received->Address, Ipv4(192, 168, 66, 10));
  EXPECT_EQ(received->Port, 4444);
}

TEST_F(UdpLanTest, WaitAndNonBlockingReceiveReturnWhenNothingWaits) {
  const SocketHandle host = OpenHostSocket("0.0.0.0", 4309);
  // Without this the last receive would block for ever, as nothing is ever sent to this socket.
  ASSERT_TRUE(SetNonBlocking(host));
  // Zero means that the time ran out; a failed wait gives -1.
  EXPECT_EQ(WaitReadable(host, 1000), 0);
  char buffer[16];
  TEndpoint sender;
  EXPECT_EQ(ReceiveFrom(host, buffer, sizeof buffer, sender), -1);
}

// The link reads its blocking socket only when the wait names it.
TEST_F(UdpLanTest, WaitOnTwoSocketsTellsWhichHaveADatagram) {
  const SocketHandle device = OpenDeviceSocket(DeviceAddress(), 1309);
  const SocketHandle first = OpenHostSocket("0.0.0.0", 1309);
  const SocketHandle second = OpenHostSocket("0.0.0.0", 2309);
  ASSERT_NE(device, kInvalidSocket);
  ASSERT_NE(first, kInvalidSocket);
  ASSERT_NE(second, kInvalidSocket);
  struct TRow {
    bool ToFirst;
    bool ToSecond;
  };
  // The four rows cover each combination of the two sockets, and reuse the same pair, so a row
  // must leave both empty for the next.
  for (const TRow row :
       {TRow{false, false}, TRow{true, false}, TRow{false, true}, TRow{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "first " << row.ToFirst << ", second " << row.ToSecond);
    for (const auto& [send, socket, port] :
         {std::tuple{row.ToFirst, first, 1309}, std::tuple{row.ToSecond, second, 2309}}) {
      if (send) {
        ASSERT_EQ(SendTo(device, "z", 1,
                         TEndpoint{TIpv4Address(Ipv4(192, 168, 66, 10)),
                                   static_cast<std::uint16_t>(port)}),
                  1);
        // Arrived before the wait looks, so that it cannot return for the first of two.
        ASSERT_EQ(WaitReadable(socket, 10'000'000), 1);
      }
    }
    // When something was sent, its arrival is already confirmed, so a wait of 0 is enough and
    // merely looks. Only the row without datagrams lets time pass.
    const std::optional<TReadable> readable =
        WaitReadable(first, second, row.ToFirst || row.ToSecond ? 0 : 1000);
    // A wait that runs out still gives a value, with both flags false; an empty result is kept for
    // failure.
    ASSERT_TRUE(readable);
    EXPECT_EQ(readable->First, row.ToFirst);
    EXPECT_EQ(readable->Second, row.ToSecond);
    for (const auto& [sent, socket] :
         {std::pair{row.ToFirst, first}, std::pair{row.ToSecond, second}}) {
      if (sent) {
        // Takes the datagram out again; left in place, it would make this socket readable in the
        // next row too.
        ASSERT_TRUE(ReceiveWithin(socket, 0));
      }
    }
  }
  EXPECT_FALSE(WaitReadable(kInvalidSocket, kInvalidSocket, 1000));
}

// Two hundred decoders answer a probe at once while their blocks' answers are
// on the way; the reader may be busy with other work meanwhile.
TEST_F(UdpLanTest, UnreadSocketKeepsABurstOfAnswersFromATrack) {
  // Two answers from each of the two hundred decoders. All 400 are sent before the first is read,
  // so the socket must hold 8000 bytes of payload at once.
  constexpr std::size_t kAnswers = 400;
  const SocketHandle device = OpenDeviceSocket(DeviceAddress(), 1309);
  const SocketHandle host = OpenHostSocket(testing::kTestLanHostAddress, 1309);
  ASSERT_NE(device, kInvalidSocket);
  ASSERT_NE(host, kInvalidSocket);
  const std::string answer(20, 'a');
  for (std::size_t index = 0; index < kAnswers; ++index) {
    ASSERT_EQ(SendTo(device, answer.data(), answer.size(),
                     TEndpoint{TIpv4Address(Ipv4(192, 168, 66, 10)), 1309}),
              20);
  }
  // A successful send says nothing about delivery: UDP drops what finds no room without telling
  // the sender, so a loss shows only in this count.
  EXPECT_EQ(ReceiveBeforeMarker(host, testing::kTestLanHostAddress, 1309).size(), kAnswers);
}

TEST_F(UdpLanTest, InvalidSocketFailsEveryCall) {
  char buffer[4] = {};
  TEndpoint sender;
  EXPECT_EQ(WaitReadable(kInvalidSocket, 1000), -1);
  EXPECT_EQ(ReceiveFrom(kInvalidSocket, buffer, sizeof buffer, sender), -1);
  // The destination is well formed, so the failure can only come from the socket.
  EXPECT_EQ(
      SendTo(kInvalidSocket, buffer, sizeof buffer, TEndpoint{TIpv4Address(Ipv4(127, 0, 0, 1)), 9}),
      -1);
  EXPECT_FALSE(Bind(kInvalidSocket, TEndpoint{}));
}

TEST_F(UdpLanTest, TakenPortCannotBeBoundAgain) {
  const SocketHandle first = OpenHostSocket("0.0.0.0", 1309);
  ASSERT_NE(first, kInvalidSocket);
  const SocketHandle second = OpenUdp();
  ASSERT_NE(second, kInvalidSocket);
  // Both sockets ask for the same port on the wildcard address. If the second bind succeeded, two
  // programs could hold the port together and datagrams might reach the wrong one.
  EXPECT_FALSE(Bind(second, TEndpoint{TIpv4Address(), 1309}));
  Close(second);
}

TEST_F(UdpLanTest, LocalPortReportsTheBoundPort) {
  const SocketHandle fixed = OpenHostSocket("0.0.0.0", 1309);
  // Port 0 lets the system choose a free port, which only LocalPort can then tell.
  const SocketHandle chosen = OpenHostSocket("0.0.0.0", 0);
  EXPECT_EQ(LocalPort(fixed), 1309);
  EXPECT_NE(LocalPort(chosen), 0);
}

TEST_F(UdpLanTest, BroadcastNeedsThePermission) {
  // Bound to the wildcard address so that it also takes datagrams sent to the subnet's broadcast
  // address.
  const SocketHandle device = OpenDeviceSocket("0.0.0.0", 1309);
  const SocketHandle host = OpenUdp();
  ASSERT_NE(host, kInvalidSocket);
  const TEndpoint broadcast{TIpv4Address(Ipv4(192, 168, 66, 255)), 1309};
  // The two sends carry different bytes: receiving "y" first shows that the refused "x" never
  // reached the network.
  EXPECT_EQ(SendTo(host, "x", 1, broadcast), -1);
  ASSERT_TRUE(SetBroadcast(host));
  EXPECT_EQ(SendTo(host, "y", 1, broadcast), 1);
  const auto received = ReceiveWithin(device, 2000);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->Bytes, "y");
  Close(host);
}

TEST_F(UdpLanTest, InterfaceListShowsTheLanAndLoopbackWithTheirFlags) {
  // The list must come out complete even when the caller has no open socket to lend.
  const std::vector<TInterfaceInfo> interfaces = ListInterfaces(kInvalidSocket);
  const auto find = [&](std::uint32_t address) {
    return std::find_if(interfaces.begin(), interfaces.end(),
                        [&](const TInterfaceInfo& info) { return info.Address == address; });
  };
  const auto lan = find(Ipv4(192, 168, 66, 10));
  // A missing address gives the end iterator, so this has to stop the test before the entry is
  // read.
  ASSERT_NE(lan, interfaces.end());
  EXPECT_TRUE(lan->Ipv4);
  EXPECT_TRUE(lan->Up);
  EXPECT_TRUE(lan->Broadcast);
  EXPECT_EQ(lan->Netmask, Ipv4(255, 255, 255, 0));

  const auto loopback = find(Ipv4(127, 0, 0, 1));
  ASSERT_NE(loopback, interfaces.end());
  EXPECT_TRUE(loopback->Up);
  EXPECT_FALSE(loopback->Broadcast);
  EXPECT_EQ(loopback->Netmask, Ipv4(255, 0, 0, 0));

  // The second argument limits the number of entries. The LAN and loopback were both found above,
  // so a single entry here shows the limit at work.
  EXPECT_EQ(ListInterfaces(kInvalidSocket, 1).size(), 1u);
}

}  // namespace
}  // namespace zarvik::net
