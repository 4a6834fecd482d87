// The simulator as a separate process in the private test LAN, driven by a
// scripted host that speaks the wire protocol through zarvik::net sockets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "zarvik/net/udp.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/settings.h"
#include "zarvik/testing/processes.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/test_lan.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "test_support.h"

namespace zarvik::devsim {
namespace {

using zarvik::testing::ParseAddress;
using zarvik::testing::ReceiveWithin;
using zarvik::testing::TReceived;

// Only keeps a broken run from hanging; never what a test asserts.
constexpr int kAnswerBoundMilliseconds = 120'000;

// Runs the simulator as a child process on the device side of the test LAN, while the test body
// plays the host. A test opens its host sockets, starts the simulator, exchanges datagrams, stops
// it and then reads the log and the stored images from FDirectory. FSimulator and FLogName tie the
// helpers together: they mean the run started last.
class DevsimLanTest : public zarvik::testing::TTestLan {
 protected:
  // Starts the simulator and waits until its devices listen, so that every
  // datagram a test sends is heard once.
  void StartSimulator(std::vector<std::string> arguments) {
    // The log and image directory go first and the test's own arguments after them, so a test
    // passes only what is special to it.
    std::vector<std::string> argv = {ZARVIK_DEVSIM, "--log", LogPath(), "--image-dir",
                                     FDirectory.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    FSimulator = SpawnInDevices(argv);
    // A fatal gtest assertion returns without a value, which is why this helper and the sending
    // ones below must return void.
    ASSERT_TRUE(AwaitLog(R"("event":"ready")"));
  }

  ::testing::AssertionResult AwaitLog(const std::string& part) const {
    return zarvik::testing::AwaitInFile(LogPath(), part, FSimulator);
  }

  // SIGTERM lets the simulator write its final lines. The process is left to
  // the fixture to reap, so its id cannot be reused before the fixture kills it.
  void StopSimulator() {
    // The check comes before kill because a pid of 0 or -1 would signal a whole group of processes
    // instead of the simulator.
    ASSERT_GT(FSimulator, 0);
    kill(FSimulator, SIGTERM);
    const std::optional<siginfo_t> ended = zarvik::testing::AwaitEnd(FSimulator);
    ASSERT_TRUE(ended) << "the simulator did not end on SIGTERM";
    // CLD_EXITED together with status 0 means that the simulator handled SIGTERM and returned by
    // itself. Had the signal's default action ended it, si_code would be CLD_KILLED and si_status
    // the signal number.
    EXPECT_EQ(ended->si_code, CLD_EXITED);
    EXPECT_EQ(ended->si_status, 0);
  }

  // A run of its own for each row of a table gets a log of its own, so that no
  // wait reads the run before.
  std::string LogPath() const { return (FDirectory / FLogName).string(); }

  // Reads the whole log as it stands now. The tests call it after StopSimulator, when the final
  // lines have been written and nothing is added any more.
  std::string LogText() const {
    std::ifstream file(LogPath());
    return {std::istreambuf_iterator<char>(file), {}};
  }

  // Waits for the next CommandFrame with `command` (and a value that `wanted`
  // accepts) from the device, skipping everything else, such as its unprompted
  // state reports.
  static std::optional<CommandFrame> AwaitFrame(
      net::SocketHandle socket, std::uint16_t command,
      const std::function<bool(std::uint16_t)>& wanted = [](std::uint16_t) { return true; }) {
    // The time limit starts anew with each datagram, so it bounds a silence and not the whole
    // wait. Datagrams that don't match are taken off the socket and are gone for later waits, so a
    // test that cares about order or about every datagram uses ReceiveWithin directly.
    while (std::optional<TReceived> received = ReceiveWithin(socket, kAnswerBoundMilliseconds)) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(received->Bytes.data());
      // The size is compared first, so that the markers, command and value are read only from a
      // datagram long enough to hold them.
      if (received->Bytes.size() == kCommandFrameSize && HasCommandFrameMarkers(bytes) &&
          FrameCommand(bytes) == command && wanted(FrameValue(bytes))) {
        CommandFrame frame;
        // `bytes` points into `received`, which ends with this round of the loop, so the frame is
        // returned as a copy.
        std::copy_n(bytes, kCommandFrameSize, frame.begin());
        return frame;
      }
    }
    return std::nullopt;
  }

  zarvik::testing::TTemporaryDirectory FTemporary;
  // Refers to the path inside FTemporary and so must be declared after it, because members are
  // initialised in the order of their declaration.
  const std::filesystem::path& FDirectory = FTemporary.Path();
  pid_t FSimulator = -1;
  // Part of LogPath, so a test that runs the simulator more than once changes it before
  // StartSimulator, not after.
  std::string FLogName = "devsim.jsonl";
};

// The device's lines of the log with `event`, in their order.
std::vector<std::string> LogLines(const std::string& log, const std::string& event,
                                  const std::string& device) {
  std::vector<std::string> lines;
  std::istringstream stream(log);
  // The match relies on the log writing the device straight after the event and without spaces.
  // The closing quote keeps an address ending in .1 from matching one that ends in .10, and an
  // event from matching a longer one that begins alike.
  const std::string wanted = R"("event":")" + event + R"(","device":")" + device + '"';
  for (std::string line; std::getline(stream, line);) {
    if (line.find(wanted) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

void SendBytes(net::SocketHandle socket, const void* bytes, std::size_t length,
               const std::string& address, std::uint16_t port) {
  ASSERT_EQ(
      net::SendTo(socket, bytes, length, TEndpoint{TIpv4Address(ParseAddress(address)), port}),
      static_cast<long>(length));
}

// Accepts anything with data() and size(), such as a text, a frame or a byte vector, and sends it
// as one datagram.
template <typename TBytes>
void SendBytes(net::SocketHandle socket, const TBytes& bytes, const std::string& address,
               std::uint16_t port) {
  SendBytes(socket, bytes.data(), bytes.size(), address, port);
}

// Sends block `number`, which starts at number * kBlockDataSize, and doesn't wait for the answer.
// The last block is cut to what is left of `size`. The block must begin inside the image: past its
// end, the unsigned size - offset would wrap round and give a full-length block.
void SendBlock(net::SocketHandle socket, const std::vector<std::uint8_t>& padded, std::size_t size,
               std::uint32_t number, const std::string& address) {
  const std::uint32_t offset = number * kBlockDataSize;
  const auto length =
      static_cast<std::uint32_t>(std::min<std::size_t>(kBlockDataSize, size - offset));
  SendBytes(socket, testing::BlockBytes(offset, length, padded.data() + offset), address, 1309);
}

// Sends both requests and waits for nothing. A caller goes on either by awaiting a state with the
// 0x8000 bit or by awaiting the answer to the erase that follows.
void EnterUpdateMode(net::SocketHandle socket, const std::string& address) {
  SendBytes(socket, MakeEnterBootFrame(settings::kGuardWord1, settings::kGuardWord2), address,
            1309);
  SendBytes(socket, ConsoleBootDatagram(settings::kConsoleBootToken), address, 1309);
}

// Adds a block's worth of zero bytes, so that a full block can be read from any block start inside
// the image, even the short last one. Callers keep the true size separately, since it decides the
// length of the last block.
std::vector<std::uint8_t> Padded(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> padded = image;
  padded.resize(image.size() + kBlockDataSize);
  return padded;
}

// Walks through a complete update: probe, update mode, erase, blocks, reset. Each step waits for
// its answer before the next is sent, and the 300 ms state reports arriving in between are skipped
// by AwaitFrame.
TEST_F(DevsimLanTest, ScriptedHostUpdatesADecoder) {
  const std::string device = DeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  StartSimulator({"--device", "decoder@" + device, "--state-interval-ms", "300"});

  SendBytes(host, kProbeText, device, 1309);
  std::optional<CommandFrame> state = AwaitFrame(host, CMD_STATE);
  ASSERT_TRUE(state) << "the decoder never answered the probe";
  // The high bit of the state value tells the modes apart: it is clear in working mode (0x0001)
  // and set in update mode (0x8002 in later tests).
  EXPECT_EQ(FrameValue(state->data()) & 0x8000, 0);

  // A report sent before the request was handled may come first.
  const auto updateMode = [](std::uint16_t value) { return (value & 0x8000) != 0; };
  SendBytes(host, MakeEnterBootFrame(settings::kGuardWord1, settings::kGuardWord2), device, 1309);
  SendBytes(host, ConsoleBootDatagram(settings::kConsoleBootToken), device, 1309);
  ASSERT_TRUE(AwaitFrame(host, CMD_STATE, updateMode)) << "the decoder never entered update mode";

  SendBytes(host, MakeCommandFrame(CMD_ERASE), device, 1309);
  ASSERT_TRUE(AwaitFrame(host, CMD_ERASE));

  const std::vector<std::uint8_t> image = zarvik::testing::SealedImage(5000, 1);
  std::vector<std::uint8_t> padded = image;
  padded.resize(image.size() + kBlockDataSize);
  // One block is under way at a time. The offsets rise by kBlockDataSize until they reach 5000,
  // and the last length is whatever remains.
  for (std::size_t offset = 0; offset < image.size(); offset += kBlockDataSize) {
    const auto length = static_cast<std::uint32_t>(std::min(kBlockDataSize, image.size() - offset));
    SendBytes(
        host,
        testing::BlockBytes(static_cast<std::uint32_t>(offset), length, padded.data() + offset),
        device, 1309);
    std::optional<CommandFrame> result = AwaitFrame(host, CMD_BLOCK_RESULT);
    ASSERT_TRUE(result) << "no answer to the block at " << offset;
    ASSERT_EQ(FrameValue(result->data()), 0) << "block at " << offset;
  }

  SendBytes(host, MakeCommandFrame(CMD_RESET), device, 1309);
  // Reports from before the restart still carry the update-mode bit, so the wait asks for exactly
  // 0x0001 and passes over them.
  ASSERT_TRUE(AwaitFrame(host, CMD_STATE, [](std::uint16_t value) { return value == 0x0001; }))
      << "the decoder never reported working mode after its restart";
  StopSimulator();

  std::ifstream file(FDirectory / (device + ".bin"), std::ios::binary);
  const std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(file), {}};
  // Equality also covers the length: the file must hold the 5000 bytes of the image and none of
  // the padding.
  EXPECT_EQ(stored, image);
  const std::string log = LogText();
  EXPECT_NE(log.find(R"("event":"final","device":")" + device +
                     R"(","kind":"decoder","mode":"working","image_size":5000,"crc_ok":true)"),
            std::string::npos)
      << log;
}

// Scoreboards hear the directed broadcasts of the check and of the boot text,
// and answer frames to the host's auxiliary port.
TEST_F(DevsimLanTest, ScoreboardAnswersBroadcasts) {
  const std::string scoreboard = AddDeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  net::SocketHandle aux = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 4309);
  // Both sockets are open before the simulator starts. The frame arrives on port 4309 and the text
  // on port 1309, so the two answers to one check can be read in a fixed order whichever comes
  // first.
  ASSERT_NE(host, net::kInvalidSocket);
  ASSERT_NE(aux, net::kInvalidSocket);
  StartSimulator(
      {"--device", "scoreboard@" + scoreboard + ",name=Finish", "--state-interval-ms", "0"});

  SendBytes(host, kScoreboardCheckText, zarvik::testing::kTestLanBroadcastAddress, 2309);
  std::optional<CommandFrame> state = AwaitFrame(aux, CMD_STATE);
  ASSERT_TRUE(state) << "the scoreboard never answered the broadcast check";
  std::optional<TReceived> text = ReceiveWithin(host, kAnswerBoundMilliseconds);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Bytes, "SCOREBOARD:Finish");
  EXPECT_EQ(text->Address, ParseAddress(scoreboard));

  // Goes out as a broadcast too, and carries the same name that the scoreboard was started with.
  SendBytes(host, *ScoreboardBootDatagram("Finish", settings::kScoreboardBootToken),
            zarvik::testing::kTestLanBroadcastAddress, 2309);
  state = AwaitFrame(aux, CMD_STATE);
  ASSERT_TRUE(state);
  EXPECT_EQ(FrameValue(state->data()) & 0x8000, 0x8000);
  StopSimulator();
}

// The faults act on the real sockets: every answer doubled, then silence.
TEST_F(DevsimLanTest, DuplicatesAndSilenceReachTheWire) {
  const std::string device = DeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  // The answer and its copy count as one towards silent-after=1; otherwise the copy awaited below
  // would be held back. The interval of 0 keeps unprompted reports from being taken for the copy.
  StartSimulator(
      {"--device", "decoder@" + device + ",dup=100,silent-after=1", "--state-interval-ms", "0"});
  SendBytes(host, kProbeText, device, 1309);
  std::optional<CommandFrame> first = AwaitFrame(host, CMD_STATE);
  ASSERT_TRUE(first);
  std::optional<CommandFrame> copy = AwaitFrame(host, CMD_STATE);
  ASSERT_TRUE(copy) << "the duplicate never came";
  EXPECT_EQ(*copy, *first);

  SendBytes(host, kProbeText, device, 1309);
  // Stopping at once could end the simulator before it has read the second probe, so the test
  // first waits until the drop is logged.
  EXPECT_TRUE(AwaitLog(R"("event":"drop-in")"));
  StopSimulator();
  const std::string log = LogText();
  EXPECT_NE(log.find(R"("event":"drop-in")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("reason":"silent")"), std::string::npos) << log;
  // The search for a send starts at the first dropped datagram, so the doubled answer logged
  // earlier doesn't count.
  EXPECT_EQ(log.find(R"("event":"send")", log.find(R"("event":"drop-in")")), std::string::npos)
      << "a silent device sent something";
}

// A whole track in one process: every device keeps its own faults, and the
// log names the device of each line.
TEST_F(DevsimLanTest, SixtyFourDevicesEachWithItsOwnFaults) {
  constexpr int kDevices = 64;
  std::vector<std::string> addresses;
  std::vector<std::string> arguments{"--state-interval-ms", "0"};
  for (int index = 0; index < kDevices; ++index) {
    addresses.push_back(index == 0 ? DeviceAddress() : AddDeviceAddress());
    // Every other device is deaf.
    arguments.push_back("--device");
    // Odd indexes get silent-after=0, which leaves 32 devices that answer and 32 that stay silent.
    arguments.push_back("decoder@" + addresses.back() + (index % 2 == 1 ? ",silent-after=0" : ""));
  }
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  StartSimulator(arguments);
  std::set<std::uint32_t> answered;
  for (const std::string& address : addresses) {
    SendBytes(host, kProbeText, address, 1309);
  }
  // Ends as soon as 32 different addresses have answered. If one is missing, the loop ends when a
  // receive times out, and the checks below name the device.
  while (std::optional<TReceived> received = ReceiveWithin(host, kAnswerBoundMilliseconds)) {
    answered.insert(received->Address);
    if (answered.size() == kDevices / 2) {
      break;
    }
  }
  // The deaf devices' probes may still wait in the simulator's sockets.
  for (int index = 1; index < kDevices; index += 2) {
    const std::string& address = addresses[static_cast<std::size_t>(index)];
    EXPECT_TRUE(AwaitLog(R"("event":"drop-in","device":")" + address + '"')) << address;
  }
  StopSimulator();
  const std::string log = LogText();
  for (int index = 0; index < kDevices; ++index) {
    const std::string& address = addresses[static_cast<std::size_t>(index)];
    const bool deaf = index % 2 == 1;
    // Checks both directions: a device has answered exactly when it isn't deaf, and has a dropped
    // datagram in the log exactly when it is. A fault applied to the wrong device therefore fails,
    // too.
    EXPECT_EQ(answered.contains(ParseAddress(address)), !deaf) << address;
    const std::string dropped = R"("event":"drop-in","device":")" + address + '"';
    EXPECT_EQ(log.find(dropped) != std::string::npos, deaf) << address;
  }
}

TEST_F(DevsimLanTest, AnswersComeFromTheForeignAddressWhenAsked) {
  const std::string device = DeviceAddress();
  // The foreign address is added to the test LAN as well, so that the simulator can send from it.
  const std::string foreign = AddDeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  StartSimulator(
      {"--device", "decoder@" + device + ",answer-from=" + foreign, "--state-interval-ms", "0"});
  SendBytes(host, kProbeText, device, 1309);
  const std::optional<TReceived> answer = ReceiveWithin(host, kAnswerBoundMilliseconds);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Address, ParseAddress(foreign));
  // Only the address differs from a normal answer; the source port stays 1309.
  EXPECT_EQ(answer->Port, 1309);
  StopSimulator();
}

// One broadcast probe reaches both devices at one moment: the faulty one
// first, then one that answers 250 ms late. Who answers in which order shows
// the faulty device's delay, and that copies follow it.
TEST_F(DevsimLanTest, ProbeAnswersLeaveLateOrTwice) {
  const std::string faulty = AddDeviceAddress();
  const std::string reference = AddDeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  struct TCase {
    const char* What;
    const char* Faults;
    std::vector<std::string> Senders;
  };
  // The reference answers at 250 ms. A delay or hold of 500 ms puts the faulty device behind it,
  // while dup-ms=500 gives faulty at 0, reference at 250 and the copy at 500. Each neighbouring
  // pair is thus 250 ms apart, the margin that the order depends on.
  const TCase cases[] = {
      // the answer delay, also for a probe
      {"delay-ms", ",delay-ms=500", {reference, faulty}},
      // the answer at once, its copy half a second later
      {"dup-ms", ",dup-ms=500", {faulty, reference, faulty}},
      // the working-mode answer of a quiet device held back
      {"hold-working-ms", ",quiet,hold-working-ms=500", {reference, faulty}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    // Set before StartSimulator, which takes the log path from it. With the old name, the wait for
    // "ready" could find the line of the previous case.
    FLogName = std::string(test.What) + ".jsonl";
    StartSimulator({"--device", "decoder@" + faulty + test.Faults, "--device",
                    "decoder@" + reference + ",delay-ms=250", "--state-interval-ms", "0"});
    SendBytes(host, kProbeText, zarvik::testing::kTestLanBroadcastAddress, 1309);
    std::vector<std::string> senders;
    std::optional<std::string> first;
    while (senders.size() < test.Senders.size()) {
      const std::optional<TReceived> answer = ReceiveWithin(host, kAnswerBoundMilliseconds);
      ASSERT_TRUE(answer) << "answers so far: " << senders.size();
      senders.push_back(FormatInetAddr(answer->Address));
      if (senders.back() == faulty) {
        // For the first answer `first` is empty, so value_or compares the bytes with themselves
        // and passes. A second answer is compared with the one before it.
        EXPECT_EQ(answer->Bytes, first.value_or(answer->Bytes)) << "a copy is the same datagram";
        first = answer->Bytes;
      }
    }
    EXPECT_EQ(senders, test.Senders);
    StopSimulator();
  }
}

// The quiet device comes first in each round of reports: by the second of the
// other one's, it would have sent one too.
TEST_F(DevsimLanTest, QuietDeviceReportsOnlyWhenProbed) {
  const std::string quiet = AddDeviceAddress();
  const std::string chatty = AddDeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  // The reports are expected before the host has sent anything, so --host tells the simulator
  // where they go.
  StartSimulator({"--device", "decoder@" + quiet + ",quiet", "--device", "decoder@" + chatty,
                  "--host", zarvik::testing::kTestLanHostAddress, "--state-interval-ms", "50"});
  int reports = 0;
  while (reports < 2) {
    const std::optional<TReceived> report = ReceiveWithin(host, kAnswerBoundMilliseconds);
    ASSERT_TRUE(report) << "the reporting device's reports so far: " << reports;
    // Up to the probe, any datagram from the quiet device is a failure, so the address is checked
    // on each one.
    ASSERT_EQ(FormatInetAddr(report->Address), chatty) << "the quiet device reported";
    ++reports;
  }
  SendBytes(host, kProbeText, quiet, 1309);
  std::optional<TReceived> answer;
  // The other device keeps reporting every 50 ms, so its datagrams are passed over until the
  // probed one answers.
  do {
    answer = ReceiveWithin(host, kAnswerBoundMilliseconds);
    ASSERT_TRUE(answer) << "the quiet device never answered its probe";
  } while (FormatInetAddr(answer->Address) != quiet);
  StopSimulator();
  // The log covers the whole run, including the time after the answer was read: the answer to the
  // probe must be the quiet device's only send.
  EXPECT_EQ(LogLines(LogText(), "send", quiet).size(), 1u) << LogText();
}

// Block 1's write keeps the device busy: its resend and a probe sent right
// after it are answered only after its late answer, in order.
TEST_F(DevsimLanTest, SlowBlockIsAnsweredLateAndWhatCameMeanwhileAfterIt) {
  const std::string device = DeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  StartSimulator({"--device", "decoder@" + device + ",quiet,slow-block=1,slow-ms=1000",
                  "--state-interval-ms", "0"});
  EnterUpdateMode(host, device);
  SendBytes(host, MakeCommandFrame(CMD_ERASE), device, 1309);
  // This wait also clears away any state frame sent on entering update mode, so it can't be
  // counted among the three answers below.
  ASSERT_TRUE(AwaitFrame(host, CMD_ERASE));
  const std::vector<std::uint8_t> image = zarvik::testing::SealedImage(3000, 2);
  const std::vector<std::uint8_t> padded = Padded(image);
  // Block 0 is written and answered first, so that the slow write of block 1 is the only thing the
  // device is busy with.
  SendBlock(host, padded, image.size(), 0, device);
  ASSERT_TRUE(AwaitFrame(host, CMD_BLOCK_RESULT));

  // The block, its resend and the probe leave back to back, without waiting, so that the last two
  // arrive during the 1000 ms write.
  SendBlock(host, padded, image.size(), 1, device);
  SendBlock(host, padded, image.size(), 1, device);
  SendBytes(host, kProbeText, device, 1309);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> answers;
  // Takes whatever arrives instead of calling AwaitFrame, which would skip a frame that is out of
  // order and hide the mistake.
  while (answers.size() < 3) {
    const std::optional<TReceived> answer = ReceiveWithin(host, kAnswerBoundMilliseconds);
    ASSERT_TRUE(answer) << "answers so far: " << answers.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer->Bytes.data());
    ASSERT_EQ(answer->Bytes.size(), kCommandFrameSize);
    answers.emplace_back(FrameCommand(bytes), FrameValue(bytes));
  }
  // Value 0 is a successful block, given to the resend as well. The state 0x8002 has the
  // update-mode bit set, so the probe was answered in update mode.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {
      {CMD_BLOCK_RESULT, 0}, {CMD_BLOCK_RESULT, 0}, {CMD_STATE, 0x8002}};
  EXPECT_EQ(answers, expected);
  StopSimulator();
  const std::string log = LogText();
  // One slow block and one repeated block show that the resend was recognised and didn't start a
  // second slow write.
  EXPECT_EQ(LogLines(log, "slow-block", device).size(), 1u) << log;
  EXPECT_EQ(LogLines(log, "block-repeated", device).size(), 1u) << log;
}

// Block 2 of four reboots the device; it comes back in update mode and takes
// block 2 and 3 as if nothing had happened, with its flash kept or wiped.
TEST_F(DevsimLanTest, RebootAtBlockComesBackInUpdateMode) {
  const std::string device = DeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  struct TCase {
    const char* What;
    const char* Faults;
    bool CrcOk;
  };
  const TCase cases[] = {
      {"flash kept", ",reboot-at-block=2", true},
      {"flash wiped", ",reboot-at-block=2,reboot-wipes", false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    // Each case needs its own log, or the wait for "booted" or "image" could be met by a line from
    // the case before.
    FLogName = std::string(test.CrcOk ? "kept" : "wiped") + ".jsonl";
    StartSimulator({"--device", "decoder@" + device + test.Faults, "--state-interval-ms", "0",
                    "--boot-ms", "200"});
    EnterUpdateMode(host, device);
    const auto updateMode = [](std::uint16_t value) { return (value & 0x8000) != 0; };
    ASSERT_TRUE(AwaitFrame(host, CMD_STATE, updateMode));
    SendBytes(host, MakeCommandFrame(CMD_ERASE), device, 1309);
    ASSERT_TRUE(AwaitFrame(host, CMD_ERASE));
    const std::vector<std::uint8_t> image = zarvik::testing::SealedImage(4000, 3);
    const std::vector<std::uint8_t> padded = Padded(image);
    // Blocks 0 and 1 are stored before the reboot, and blocks 2 and 3 after it. This split decides
    // what a wiped flash has lost at the end.
    for (std::uint32_t number : {0u, 1u}) {
      SendBlock(host, padded, image.size(), number, device);
      ASSERT_TRUE(
          AwaitFrame(host, CMD_BLOCK_RESULT, [](std::uint16_t value) { return value == 0; }));
    }
    SendBlock(host, padded, image.size(), 2, device);
    // Block 2 gets no result on its first sending. The next state frame must be the report of
    // working mode, 0x0001, that comes with the reboot.
    const std::optional<CommandFrame> working = AwaitFrame(host, CMD_STATE);
    ASSERT_TRUE(working) << "no report of the reboot";
    EXPECT_EQ(FrameValue(working->data()), 0x0001);
    // The device takes 200 ms to boot, and a block sent in that time might not be heard, so the
    // resend waits for the "booted" line.
    ASSERT_TRUE(AwaitLog(R"("event":"booted")"));

    for (std::uint32_t number : {2u, 3u}) {
      SendBlock(host, padded, image.size(), number, device);
      const std::optional<CommandFrame> result = AwaitFrame(host, CMD_BLOCK_RESULT);
      ASSERT_TRUE(result) << "no answer to block " << number << " after the reboot";
      EXPECT_EQ(FrameValue(result->data()), 0) << "block " << number;
    }
    SendBytes(host, MakeCommandFrame(CMD_RESET), device, 1309);
    // The line with crc_ok is written after the reset, so the test waits for it before stopping
    // the simulator.
    ASSERT_TRUE(AwaitLog(R"("event":"image")"));
    StopSimulator();
    const std::string log = LogText();
    ASSERT_EQ(LogLines(log, "reboot", device).size(), 1u) << log;
    ASSERT_EQ(LogLines(log, "image", device).size(), 1u) << log;
    EXPECT_NE(LogLines(log, "image", device)
                  .front()
                  .find(std::string(R"("crc_ok":)") + (test.CrcOk ? "true" : "false")),
              std::string::npos)
        << log;
    std::ifstream file(FDirectory / (device + ".bin"), std::ios::binary);
    const std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::uint8_t> expected = image;
    // Wiping loses blocks 0 and 1, which then read as erased flash, 0xFF. Blocks 2 and 3 were
    // written afterwards and match the image, so the length is right but the checksum isn't.
    if (!test.CrcOk) {
      std::fill_n(expected.begin(), 2 * kBlockDataSize, std::uint8_t{0xFF});
    }
    EXPECT_EQ(stored, expected);
  }
}

// Neither in working mode nor after a flash does a reset restart it.
TEST_F(DevsimLanTest, IgnoredResetsLeaveTheDeviceAnswering) {
  const std::string device = DeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  StartSimulator(
      {"--device", "decoder@" + device + ",quiet,ignore-reset", "--state-interval-ms", "0"});
  SendBytes(host, MakeCommandFrame(CMD_RESET), device, 1309);
  // The probe follows the reset directly. An answer with the mode unchanged shows that the reset
  // had no effect, which silence alone could not show.
  SendBytes(host, kProbeText, device, 1309);
  std::optional<CommandFrame> state = AwaitFrame(host, CMD_STATE);
  ASSERT_TRUE(state) << "no answer after the ignored reset";
  EXPECT_EQ(FrameValue(state->data()), 0x0001);

  EnterUpdateMode(host, device);
  SendBytes(host, MakeCommandFrame(CMD_ERASE), device, 1309);
  ASSERT_TRUE(AwaitFrame(host, CMD_ERASE));
  const std::vector<std::uint8_t> image = zarvik::testing::SealedImage(2048, 4);
  for (std::uint32_t number : {0u, 1u}) {
    SendBlock(host, image, image.size(), number, device);
    ASSERT_TRUE(AwaitFrame(host, CMD_BLOCK_RESULT));
  }
  SendBytes(host, MakeCommandFrame(CMD_RESET), device, 1309);
  SendBytes(host, kProbeText, device, 1309);
  state = AwaitFrame(host, CMD_STATE);
  ASSERT_TRUE(state) << "no answer after the ignored reset in update mode";
  // Still 0x8002 after a complete flash; a device that had restarted would report 0x0001, as in
  // ScriptedHostUpdatesADecoder.
  EXPECT_EQ(FrameValue(state->data()), 0x8002);
  StopSimulator();
  const std::string log = LogText();
  // One ignored reset for working mode and one for update mode, with no restart logged for either.
  EXPECT_EQ(LogLines(log, "reset-ignored", device).size(), 2u) << log;
  EXPECT_TRUE(LogLines(log, "restart", device).empty()) << log;
}

// The host asks the first decoder; the second one's numbers come first.
TEST_F(DevsimLanTest, AnotherDecodersGpsNumbersArriveFirst) {
  const std::string asked = AddDeviceAddress();
  const std::string other = AddDeviceAddress();
  net::SocketHandle host = OpenHostSocket(zarvik::testing::kTestLanHostAddress, 1309);
  ASSERT_NE(host, net::kInvalidSocket);
  // The asked decoder answers after 300 ms and the other one sends its numbers after 100 ms, so
  // the unasked text arrives about 200 ms earlier.
  StartSimulator({"--device", "decoder@" + asked + ",gps=125:-40", "--device",
                  "decoder@" + other + ",gps=3:4,gps-unasked=100", "--gps-delay-ms", "300",
                  "--state-interval-ms", "0"});
  SendBytes(host, GpsCalibStartDatagram(), asked, 1309);
  std::vector<std::pair<std::string, std::string>> texts;
  while (texts.size() < 2) {
    const std::optional<TReceived> text = ReceiveWithin(host, kAnswerBoundMilliseconds);
    ASSERT_TRUE(text) << "GPS texts so far: " << texts.size();
    texts.emplace_back(FormatInetAddr(text->Address), text->Bytes);
  }
  // The sender is compared along with the text, since only the address shows whose numbers they
  // are. The argument's colon becomes a comma, and the minus sign must survive: 125:-40 gives
  // 125,-40.
  const std::vector<std::pair<std::string, std::string>> expected = {{other, "GPSCALIB:3,4"},
                                                                     {asked, "GPSCALIB:125,-40"}};
  EXPECT_EQ(texts, expected);
  StopSimulator();
  EXPECT_EQ(LogLines(LogText(), "gps-unasked", other).size(), 1u);
}

}  // namespace
}  // namespace zarvik::devsim
