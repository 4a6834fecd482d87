// A private test LAN for tests that open sockets: two network namespaces joined
// by a veth pair. The host side (where the code under test runs) has
// 192.168.66.10/24; the device side has 192.168.66.1/24 and, on request, further
// addresses 192.168.66.2, .3, ... on the same interface. Nothing sent inside it
// can leave the machine, so the real constants (the default device address,
// directed broadcasts, ports 1309/2309/4309) can be used as they stand.
//
// Use it as the fixture of a test:
//
//   class LinkLanTest : public zarvik::testing::TTestLan {};
//
//   TEST_F(LinkLanTest, ProbesReachTheDevice) {
//     // This thread, and every thread it starts from now on, is in the host
//     // namespace at 192.168.66.10.
//     auto device = OpenDeviceSocket(DeviceAddress(), 1309);  // bound on the device side
//     std::string second = AddDeviceAddress();                 // "192.168.66.2"
//     SpawnInDevices({"/path/to/zarvik-devsim", "--flag"});    // killed at teardown
//     ...
//   }
//
// A fixture that overrides SetUp calls TTestLan::SetUp() first and returns at
// once when IsSkipped(); one that overrides TearDown calls TTestLan::TearDown()
// last. Work that needs the devices' side from inside this process (a simulated
// device on a thread, say) runs in InDevices or on sockets from OpenDeviceSocket.
//
// SetUp builds the LAN with scripts/testlan-net, the same that scripts/testlan
// uses, and skips the test with "skipped: needs network namespaces" where the
// rights for namespaces are missing; any other failure to make it fails the
// test with the script's message. TearDown (run also
// after a failed assertion) kills what was spawned, moves the thread back to
// the namespace it came from and removes both namespaces. Names carry the
// process id, so test processes can run in parallel. Sockets keep the namespace
// they were opened in, whichever thread uses them later.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/net/udp.h"

namespace zarvik::testing {

inline constexpr const char* kTestLanHostAddress = "192.168.66.10";
inline constexpr const char* kTestLanDeviceAddress = "192.168.66.1";
inline constexpr const char* kTestLanBroadcastAddress = "192.168.66.255";
inline constexpr const char* kSecondLanHostAddress = "10.77.0.10";
inline constexpr const char* kSecondLanDeviceAddress = "10.77.0.1";
inline constexpr const char* kSecondLanBroadcastAddress = "10.77.0.255";

// A datagram as a test socket received it.
struct TReceived {
  std::string Bytes;
  std::uint32_t Address;  // network order
  std::uint16_t Port;     // host order
};

class TTestLan : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  const std::string& HostNamespace() const { return FHostNamespace; }
  const std::string& DeviceNamespace() const { return FDeviceNamespace; }

  // The first device address, 192.168.66.1.
  static std::string DeviceAddress() { return kTestLanDeviceAddress; }
  // Adds the next address (192.168.66.2, .3, ...) to the device side and returns it.
  std::string AddDeviceAddress();
  // A second network beside it, as a laptop's second adapter: `lan1`, the
  // host side with kSecondLanHostAddress/24, the device side with
  // kSecondLanDeviceAddress/24.
  void AddSecondNetwork();

  // Runs `work` on a thread that lives in the devices' namespace and waits for it.
  void InDevices(const std::function<void()>& work);
  // A UDP socket opened in the devices' namespace and bound to `address`:`port`
  // ("0.0.0.0" for every address, which also receives the broadcasts).
  // Closed at teardown. Fails the test (and answers the invalid socket) when
  // the bind fails.
  net::SocketHandle OpenDeviceSocket(const std::string& address, std::uint16_t port);
  // The same in the host namespace (the calling thread's).
  net::SocketHandle OpenHostSocket(const std::string& address, std::uint16_t port);

  // What reaches device socket `socket`, bound at `address`:`port`, before a
  // marker this test sends it now from the host side: all that the code under
  // test, on this thread, sent it before.
  std::vector<TReceived> ReceiveBeforeMarker(net::SocketHandle socket, const std::string& address,
                                             std::uint16_t port);

  // Returns once the simulator `simulator`, logging to `log`, has handled
  // everything sent to `addresses` on port 1309 so far.
  ::testing::AssertionResult AwaitSentHandled(pid_t simulator, const std::string& log,
                                              const std::vector<std::string>& addresses);

  // Starts `argv` in the devices' (or host's) namespace through `ip netns exec`.
  // Killed at teardown unless it ended before.
  pid_t SpawnInDevices(const std::vector<std::string>& argv);
  pid_t SpawnInHost(const std::vector<std::string>& argv);

 private:
  pid_t Spawn(const std::string& netns, const std::vector<std::string>& argv);
  net::SocketHandle OpenSocket(const std::string& address, std::uint16_t port);

  std::string FHostNamespace;
  std::string FDeviceNamespace;
  int FOriginalNamespace = -1;
  int FNextDeviceHost = 2;
  bool FHostEntered = false;
  std::vector<pid_t> FChildren;
  std::vector<net::SocketHandle> FSockets;
};

// Waits up to `maxMilliseconds` for one datagram on `socket`. The bound only
// keeps a broken test from hanging; it is never what a test asserts.
std::optional<TReceived> ReceiveWithin(net::SocketHandle socket, int maxMilliseconds);
// Every datagram that arrives within `quietMilliseconds` of the previous one.
std::vector<TReceived> ReceiveUntilQuiet(net::SocketHandle socket, int quietMilliseconds);
// Waits for `count` datagrams (each within `maxMilliseconds`), then takes
// whatever else arrives until `quietMilliseconds` pass without one.
std::vector<TReceived> ReceiveAtLeast(net::SocketHandle socket, std::size_t count,
                                      int maxMilliseconds, int quietMilliseconds);

// "a.b.c.d" to a network-order address.
std::uint32_t ParseAddress(const std::string& dotted);

// Whether UDP `port` can be bound in the calling thread's namespace: a link
// that has closed its sockets has handled, or dropped with them, every
// datagram sent to it before, and can send nothing more.
bool PortIsFree(std::uint16_t port);

}  // namespace zarvik::testing
