/*
 * Gives a test a private network of two Linux network namespaces, one for the host and one for the
 * devices, built by an outside script. SetUp moves the test's thread into the host namespace, so
 * sockets it opens afterwards belong to that side; device sockets are opened from a short-lived
 * thread and device programs start through ip. Sockets and children are recorded as they are made,
 * and TearDown releases them before it has the namespaces removed. The free functions at the end
 * collect datagrams under different stopping rules.
 */
#include "zarvik/testing/test_lan.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zarvik/testing/processes.h"

extern char** environ;

namespace zarvik::testing {
namespace {

// Its five characters plus "h-" or "d-" make the offset of 7 at which RemoveStaleNamespaces reads
// the process id, so the two must change together.
constexpr const char* kNamespacePrefix = "zlan-";
// testlan-net's status when the rights for namespaces are missing.
constexpr int kSkipped = 77;

// Runs a command quietly and answers whether it exited with 0.
bool RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    // The pointers lead into the strings of argv, which outlive the spawn; the cast only suits the
    // C signature.
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would still be 0 and read as
  // success.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool EnterNamespace(const std::string& name) {
  const int descriptor = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  // Only the calling thread changes namespace, and sockets it already has stay in the one they
  // were opened in.
  const bool entered = setns(descriptor, CLONE_NEWNET) == 0;
  close(descriptor);
  return entered;
}

// Runs scripts/testlan-net with `arguments`; answers its exit status and sets
// `output` to what it wrote.
int RunTestLanNet(const std::string& arguments, std::string& output) {
  // The shell splits the arguments into words, which is how one string carries a verb and several
  // names; standard error joins the text so that failure messages can show it.
  const std::string command = std::string(ZARVIK_TESTLAN_NET) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    output = "cannot start " + command;
    return -1;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    // Appends without clearing, so callers pass an empty string.
    output += buffer;
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Namespaces left by a test process that died before its teardown.
void RemoveStaleNamespaces() {
  DIR* directory = opendir("/run/netns");
  if (directory == nullptr) {
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.rfind(kNamespacePrefix, 0) != 0) {
      continue;
    }
    // zlan-h-<pid>-<n> or zlan-d-<pid>-<n>
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 7));
    // Signal 0 only asks whether the process exists: "zlan-h-4321-0" gives 4321, and ESRCH means
    // that process is gone. Any other error, such as a missing permission, leaves the namespace
    // alone, so test programs running in parallel keep theirs. A name without a number gives 0 and
    // is passed over, since kill would take 0 as the caller's own process group.
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
      stale.push_back(name);
    }
  }
  closedir(directory);
  // Deleting waits until the listing is closed, so the directory does not change while it is being
  // read.
  for (const std::string& name : stale) {
    RunQuietly({"ip", "netns", "del", name});
  }
}

}  // namespace

std::uint32_t ParseAddress(const std::string& dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted.c_str(), &address);
  return address.s_addr;
}

// Answers for the calling thread's namespace and for this moment only, as the probe gives the port
// up again.
bool PortIsFree(std::uint16_t port) {
  const net::SocketHandle probe = net::OpenUdp();
  const bool free = net::Bind(probe, TEndpoint{TIpv4Address(), port});
  net::Close(probe);
  return free;
}

void TTestLan::SetUp() {
  static std::atomic<int> counter{0};
  // The process id separates parallel test programs and the counter separates tests within one:
  // process 4321 makes zlan-h-4321-0, then zlan-h-4321-1.
  const std::string suffix = std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
  RemoveStaleNamespaces();
  FHostNamespace = std::string(kNamespacePrefix) + "h-" + suffix;
  FDeviceNamespace = std::string(kNamespacePrefix) + "d-" + suffix;
  std::string output;
  const int made = RunTestLanNet("make " + FHostNamespace + " " + FDeviceNamespace, output);
  if (made == kSkipped) {
    // Empty names tell TearDown that there is no LAN to remove. They are cleared first because the
    // skip returns from here.
    FHostNamespace.clear();
    FDeviceNamespace.clear();
    GTEST_SKIP() << output;
  }
  if (made != 0) {
    FHostNamespace.clear();
    FDeviceNamespace.clear();
    FAIL() << "the test LAN could not be made: " << output;
  }
  // Opened before entering the host namespace, since it is the way back. Namespaces belong to
  // threads, hence thread-self rather than self, which would mean the process's main thread.
  FOriginalNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(FOriginalNamespace, 0) << "cannot open this thread's network namespace";
  ASSERT_TRUE(EnterNamespace(FHostNamespace)) << "cannot enter " << FHostNamespace;
  FHostEntered = true;
}

// Also runs after a skipped or half-finished SetUp, so each step checks what was really made. Open
// sockets, running processes and this thread would keep a namespace alive, so all of them leave
// before the removal.
void TTestLan::TearDown() {
  for (const net::SocketHandle socket : FSockets) {
    net::Close(socket);
  }
  FSockets.clear();
  for (const pid_t child : FChildren) {
    kill(child, SIGKILL);
    // Reaping confirms that the child has ended, and leaves no zombie behind.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  FChildren.clear();
  if (FHostEntered) {
    setns(FOriginalNamespace, CLONE_NEWNET);
    FHostEntered = false;
  }
  if (FOriginalNamespace >= 0) {
    close(FOriginalNamespace);
    FOriginalNamespace = -1;
  }
  if (!FHostNamespace.empty()) {
    std::string output;
    RunTestLanNet("remove " + FHostNamespace + " " + FDeviceNamespace, output);
  }
}

std::string TTestLan::AddDeviceAddress() {
  std::string address = "192.168.66." + std::to_string(FNextDeviceHost++);
  if (address == kTestLanHostAddress) {
    // The host's own address on the other end of the veth pair.
    address = "192.168.66." + std::to_string(FNextDeviceHost++);
  }
  std::string output;
  EXPECT_EQ(RunTestLanNet("address " + FDeviceNamespace + " " + address, output), 0) << output;
  return address;
}

void TTestLan::AddSecondNetwork() {
  std::string output;
  ASSERT_EQ(RunTestLanNet("second " + FHostNamespace + " " + FDeviceNamespace, output), 0)
      << output;
}

// The work runs on a thread of its own, so the test's thread stays in the host namespace. Joining
// makes the captured references good for the whole run, and sockets opened by the work remain in
// the devices' namespace after the thread ends.
void TTestLan::InDevices(const std::function<void()>& work) {
  bool entered = false;
  std::thread worker([&] {
    entered = EnterNamespace(FDeviceNamespace);
    if (entered) {
      work();
    }
  });
  worker.join();
  ASSERT_TRUE(entered) << "cannot enter " << FDeviceNamespace;
}

net::SocketHandle TTestLan::OpenSocket(const std::string& address, std::uint16_t port) {
  const net::SocketHandle socket = net::OpenUdp();
  if (socket == net::kInvalidSocket) {
    ADD_FAILURE() << "cannot open a socket";
    return socket;
  }
  // Recorded before the bind, so a socket that fails to bind is closed at teardown too. TearDown
  // owns the socket; callers must not close it.
  FSockets.push_back(socket);
  net::SetBroadcast(socket);
  if (!net::Bind(socket, TEndpoint{TIpv4Address(ParseAddress(address)), port})) {
    ADD_FAILURE() << "cannot bind " << address << ":" << port;
    return net::kInvalidSocket;
  }
  return socket;
}

net::SocketHandle TTestLan::OpenDeviceSocket(const std::string& address, std::uint16_t port) {
  net::SocketHandle socket = net::kInvalidSocket;
  InDevices([&] { socket = OpenSocket(address, port); });
  return socket;
}

net::SocketHandle TTestLan::OpenHostSocket(const std::string& address, std::uint16_t port) {
  return OpenSocket(address, port);
}

::testing::AssertionResult TTestLan::AwaitSentHandled(pid_t simulator, const std::string& log,
                                                      const std::vector<std::string>& addresses) {
  // Port 0 lets the system choose a free one.
  const net::SocketHandle socket = OpenHostSocket(kTestLanHostAddress, 0);
  std::vector<TEndpoint> endpoints;
  for (const std::string& address : addresses) {
    endpoints.push_back({TIpv4Address(ParseAddress(address)), 1309});
  }
  return AwaitMarkersHandled(socket, log, endpoints, simulator);
}

// Returns what was queued on the socket ahead of a marker sent now, without guessing a quiet time:
// with A and B waiting, the queue reads A, B, marker, and A and B come back. The time bound
// applies to each wait, not to the whole call.
std::vector<TReceived> TTestLan::ReceiveBeforeMarker(net::SocketHandle socket,
                                                     const std::string& address,
                                                     std::uint16_t port) {
  // Far beyond a delivery on a loaded machine; a lost marker fails the test.
  constexpr int kMarkerBoundMilliseconds = 60'000;
  const std::string marker = "zarvik-test-marker";
  const net::SocketHandle sender = OpenHostSocket(kTestLanHostAddress, 0);
  net::SendTo(sender, marker.data(), marker.size(),
              TEndpoint{TIpv4Address(ParseAddress(address)), port});
  std::vector<TReceived> before;
  while (std::optional<TReceived> received = ReceiveWithin(socket, kMarkerBoundMilliseconds)) {
    if (received->Bytes == marker) {
      return before;
    }
    before.push_back(std::move(*received));
  }
  ADD_FAILURE() << "the marker sent to " << address << ":" << port << " did not come";
  return before;
}

// Returns once the process is started, not once it is ready. The ip command replaces itself with
// the program, so the pid is the program's own and TearDown's kill reaches it.
pid_t TTestLan::Spawn(const std::string& netns, const std::vector<std::string>& argv) {
  std::vector<std::string> command = {"ip", "netns", "exec", netns};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> arguments;
  for (const std::string& argument : command) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << argv.at(0);
    return -1;
  }
  FChildren.push_back(child);
  return child;
}

pid_t TTestLan::SpawnInDevices(const std::vector<std::string>& argv) {
  return Spawn(FDeviceNamespace, argv);
}

pid_t TTestLan::SpawnInHost(const std::vector<std::string>& argv) {
  return Spawn(FHostNamespace, argv);
}

std::optional<TReceived> ReceiveWithin(net::SocketHandle socket, int maxMilliseconds) {
  // The wait takes microseconds; widening before the multiplication keeps long waits from
  // overflowing an int.
  if (net::WaitReadable(socket, static_cast<long>(maxMilliseconds) * 1000) != 1) {
    return std::nullopt;
  }
  // Larger than the biggest UDP payload, so no datagram is cut short. An empty datagram counts 0
  // and is still a result, unlike a failure.
  std::string buffer(65536, '\0');
  TEndpoint sender;
  const long count = net::ReceiveFrom(socket, buffer.data(), buffer.size(), sender);
  if (count < 0) {
    return std::nullopt;
  }
  return TReceived{buffer.substr(0, static_cast<std::size_t>(count)), sender.Address.NetworkOrder(),
                   sender.Port};
}

// The quiet time starts anew after each datagram: 200 ms ends between reports 500 ms apart, while
// a sender faster than that keeps the call going.
std::vector<TReceived> ReceiveUntilQuiet(net::SocketHandle socket, int quietMilliseconds) {
  std::vector<TReceived> all;
  while (std::optional<TReceived> received = ReceiveWithin(socket, quietMilliseconds)) {
    all.push_back(std::move(*received));
  }
  return all;
}

// The maximum applies to each awaited datagram, so three at 1000 ms may take nearly 3 s. A
// time-out returns the fewer that came; after the full count, the quiet wait gathers extras so
// that a test can notice too many.
std::vector<TReceived> ReceiveAtLeast(net::SocketHandle socket, std::size_t count,
                                      int maxMilliseconds, int quietMilliseconds) {
  std::vector<TReceived> all;
  while (all.size() < count) {
    std::optional<TReceived> received = ReceiveWithin(socket, maxMilliseconds);
    if (!received) {
      return all;
    }
    all.push_back(std::move(*received));
  }
  for (TReceived& more : ReceiveUntilQuiet(socket, quietMilliseconds)) {
    all.push_back(std::move(more));
  }
  return all;
}

}  // namespace zarvik::testing
