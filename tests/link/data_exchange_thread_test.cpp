// The device link end to end in the private test LAN, with the real ports and
// the real default device address. The window side is a listener that records
// its reports as the window's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vcl/backends.h"
#include "vcl/clock.h"
#include "vcl/forms.h"
#include "vcl/testing.h"
#include "zarvik/link/clock_answer_limit.h"
#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/test_lan.h"

namespace zarvik {
namespace {

using testing::kTestLanBroadcastAddress;
using testing::kTestLanHostAddress;
using testing::ParseAddress;
using testing::ReceiveAtLeast;
using testing::ReceiveUntilQuiet;
using testing::ReceiveWithin;
using testing::TReceived;

constexpr int kQuietMilliseconds = 300;
constexpr int kBoundMilliseconds = 120'000;
constexpr std::uint16_t kSentinelValue = 0xBEEF;

class TRecorder : public TLinkListener {
 public:
  void DeviceReported(const TDeviceReport& report) override {
    Messages.push_back({WM_DEVICE_REPORT, MakeReportWParam(report.Kind, report.Value),
                        static_cast<std::intptr_t>(report.Sender.Address.NetworkOrder())});
    Senders.push_back(report.Sender);
    Arrivals.push_back(report.Arrival);
  }
  void GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender) override {
    Messages.push_back({WM_GPS_CALIB, static_cast<std::uint32_t>(first), second});
    GpsSenders.push_back(sender);
  }
  void ScoreboardTextReported(std::uint32_t sender, std::string_view text) override {
    ScoreboardTexts.emplace_back(sender, std::string(text));
  }
  std::vector<vcl::TMessage> Messages;
  std::vector<std::uint32_t> GpsSenders;
  std::vector<std::pair<std::uint32_t, std::string>> ScoreboardTexts;
  // Of the device reports among the messages.
  std::vector<TEndpoint> Senders;
  std::vector<std::int64_t> Arrivals;
};

struct TReport {
  unsigned Message;
  std::uint32_t WParam;
  std::uint32_t LParam;
  bool operator==(const TReport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TReport& report) {
  return out << std::hex << "{0x" << report.Message << ", 0x" << report.WParam << ", 0x"
             << report.LParam << "}" << std::dec;
}

TReport DeviceReport(std::uint16_t kind, std::uint16_t value, const std::string& from) {
  return {WM_DEVICE_REPORT, MakeReportWParam(kind, value), ParseAddress(from)};
}

std::string Bytes(const CommandFrame& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

std::string StateFrame(std::uint16_t value) {
  return Bytes(MakeCommandFrame(CMD_STATE, value));
}

std::string DeviceClockRecord(bool announcesConsole, bool wantsAnswer) {
  std::uint8_t record[kClockRecordSize] = {};
  WriteLe16(record, kClockRecordMarker);
  record[6] = announcesConsole ? 0 : 1;
  record[23] = wantsAnswer ? 0 : 1;
  record[25] = ClockRecordChecksum(record);
  return std::string(reinterpret_cast<const char*>(record), sizeof record);
}

// The updater's own address in the test LAN.
TEndpoint HostEndpoint(std::uint16_t port) {
  return {TIpv4Address(ParseAddress(kTestLanHostAddress)), port};
}

// The `expected` datagrams, waited for, and any that follow them closely.
std::vector<TReceived> Receive(net::SocketHandle socket, std::size_t expected) {
  return ReceiveAtLeast(socket, expected, kBoundMilliseconds, kQuietMilliseconds);
}

// Only the datagrams that are CommandFrames, not the probes.
std::vector<TReceived> FramesOnly(const std::vector<TReceived>& received) {
  std::vector<TReceived> frames;
  for (const TReceived& datagram : received) {
    if (datagram.Bytes.size() == kCommandFrameSize) {
      frames.push_back(datagram);
    }
  }
  return frames;
}

// The `expected` CommandFrames, waited for however slowly they come, and any
// that follow them closely.
std::vector<TReceived> ReceiveFrames(net::SocketHandle socket, std::size_t expected) {
  std::vector<TReceived> frames;
  while (frames.size() < expected) {
    std::optional<TReceived> received = ReceiveWithin(socket, kBoundMilliseconds);
    if (!received) {
      return frames;
    }
    if (received->Bytes.size() == kCommandFrameSize) {
      frames.push_back(std::move(*received));
    }
  }
  for (TReceived& frame : FramesOnly(ReceiveUntilQuiet(socket, kQuietMilliseconds))) {
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<TReport> ReportsOf(const TRecorder& form) {
  std::vector<TReport> reports;
  for (const vcl::TMessage& message : form.Messages) {
    reports.push_back({message.Msg, static_cast<std::uint32_t>(message.WParam),
                       static_cast<std::uint32_t>(message.LParam)});
  }
  return reports;
}

class LinkLanTest : public testing::TTestLan {
 protected:
  void SetUp() override {
    TTestLan::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (vcl::Application == nullptr) {
      vcl::Application = new vcl::TApplication(vcl::headless::Backend());
      vcl::Application->Initialize();
    }
    vcl::testing::ClearShownMessageBoxes();
    vcl::SetClock(&FClock);
    FRecorder = std::make_unique<TRecorder>();
  }

  void TearDown() override {
    if (FThread != nullptr) {
      StopLink();
    }
    FRecorder.reset();
    // The application waits for the worker to end, which may still be reading
    // the clock that this fixture owns.
    delete vcl::Application;
    vcl::Application = nullptr;
    vcl::SetClock(nullptr);
    TTestLan::TearDown();
  }

  void StartLink(TLinkConfig config = {}) {
    FThread = new TDataExchangeThread(true, std::move(config));
    FThread->FreeOnTerminate = true;
    FProcessor = std::make_unique<TDataProcessor>(*FRecorder);
    FThread->SetProcessor(FProcessor.get());
    FThread->Start();
    // Datagrams sent before the sockets are bound would be lost.
    ASSERT_TRUE(
        zarvik::testing::RunUntil([&] { return FThread->CurrentDestination().has_value(); }));
  }

  // As the window closes: detach, terminate, do not wait. The sockets being
  // free again shows that the loop has ended and closed them.
  void StopLink() {
    FThread->SetProcessor(nullptr);
    FProcessor.reset();
    FThread->Terminate();
    FThread = nullptr;
    EXPECT_TRUE(zarvik::testing::RunUntil([] {
      return PortIsFree(kMainPort) && PortIsFree(kAuxPort);
    })) << "the link did not close its sockets";
  }

  void DetachWindow() {
    FThread->SetProcessor(nullptr);
    FProcessor.reset();
  }

  static bool PortIsFree(std::uint16_t port) {
    const net::SocketHandle probe = net::OpenUdp();
    const bool free = net::Bind(probe, TEndpoint{TIpv4Address(), port});
    net::Close(probe);
    return free;
  }

  std::vector<TReport> Reports() const { return ReportsOf(*FRecorder); }

  // Sends `datagram` from `device` to the host's `port`, then a sentinel state
  // frame to the same port, and answers the reports that came before the
  // sentinel's. The link reads a socket in order, so the sentinel shows that
  // the datagram has been handled; on the other socket it could be read first.
  // On the auxiliary port the sentinel moves the default destination too.
  std::vector<TReport> ReportsFor(net::SocketHandle device, const std::string& datagram,
                                  std::uint16_t port) {
    FRecorder->Messages.clear();
    net::SendTo(device, datagram.data(), datagram.size(), HostEndpoint(port));
    const std::string sentinel = StateFrame(kSentinelValue);
    net::SendTo(device, sentinel.data(), sentinel.size(), HostEndpoint(port));
    const auto isSentinel = [](const vcl::TMessage& message) {
      return message.Msg == WM_DEVICE_REPORT && ReportValue(message.WParam) == kSentinelValue;
    };
    EXPECT_TRUE(zarvik::testing::RunUntil([&] {
      return !FRecorder->Messages.empty() && isSentinel(FRecorder->Messages.back());
    })) << "the sentinel frame was not reported";
    std::vector<TReport> reports = Reports();
    if (!reports.empty()) {
      reports.pop_back();
    }
    return reports;
  }

  // What reaches `socket` before a marker that `sendMarker` has the link send
  // there now: everything the link sent there before, however late it comes.
  std::vector<TReceived> ReceiveBeforeMarker(
      net::SocketHandle socket, const std::function<bool(const std::string&)>& sendMarker) {
    const std::string marker = "zarvik-test-marker";
    if (!sendMarker(marker)) {
      ADD_FAILURE() << "the link did not send the marker";
      return {};
    }
    std::vector<TReceived> before;
    while (std::optional<TReceived> received = ReceiveWithin(socket, kBoundMilliseconds)) {
      if (received->Bytes == marker) {
        return before;
      }
      before.push_back(std::move(*received));
    }
    ADD_FAILURE() << "the marker did not come";
    return before;
  }

  // The same for a socket bound at `at`, which the link reaches by unicast.
  std::vector<TReceived> ReceiveBeforeMarker(net::SocketHandle socket, const TEndpoint& at) {
    return ReceiveBeforeMarker(socket, [&](const std::string& marker) {
      return FThread->SendDataTo(at, TextBytes(marker));
    });
  }

  bool DestinationIs(const std::string& address, std::uint16_t port) {
    return FThread->CurrentDestination() == TEndpoint{TIpv4Address(ParseAddress(address)), port};
  }

  vcl::TDrivenClock FClock;
  std::unique_ptr<TRecorder> FRecorder;
  std::unique_ptr<TDataProcessor> FProcessor;
  TDataExchangeThread* FThread = nullptr;
};

TEST_F(LinkLanTest, ProbesGoOutTwiceAtStartThenEveryFiveSeconds) {
  const net::SocketHandle unicast = OpenDeviceSocket(DeviceAddress(), kMainPort);
  const net::SocketHandle broadcast = OpenDeviceSocket(kTestLanBroadcastAddress, kMainPort);
  const net::SocketHandle scoreboard =
      OpenDeviceSocket(kTestLanBroadcastAddress, kSecondDevicePort);
  StartLink();

  const auto expectProbes = [&](std::size_t bursts) {
    const std::vector<TReceived> toDevice = Receive(unicast, bursts);
    const std::vector<TReceived> toAll = Receive(broadcast, bursts);
    const std::vector<TReceived> toScoreboards = Receive(scoreboard, bursts);
    ASSERT_EQ(toDevice.size(), bursts);
    ASSERT_EQ(toAll.size(), bursts);
    ASSERT_EQ(toScoreboards.size(), bursts);
    for (std::size_t i = 0; i < bursts; ++i) {
      EXPECT_EQ(toDevice[i].Bytes, "ZARVIKO");
      EXPECT_EQ(toAll[i].Bytes, "ZARVIKO");
      EXPECT_EQ(toScoreboards[i].Bytes, "SCOREBOARD:CHECK");
      EXPECT_EQ(toDevice[i].Address, ParseAddress(kTestLanHostAddress));
      EXPECT_EQ(toDevice[i].Port, kMainPort);
      EXPECT_EQ(toAll[i].Port, kMainPort);
    }
  };
  expectProbes(2);
  FClock.Advance(4999);
  expectProbes(0);
  FClock.Advance(1);
  expectProbes(1);
  FClock.Advance(5000);
  expectProbes(1);
}

// A time service may set the wall clock back; the probes keep their pace.
TEST_F(LinkLanTest, ProbesKeepTheirIntervalWhenTheWallClockIsSetBack) {
  const net::SocketHandle unicast = OpenDeviceSocket(DeviceAddress(), kMainPort);
  StartLink();
  ASSERT_EQ(Receive(unicast, 2).size(), 2u);
  FClock.StepWallClock(-3600);
  FClock.Advance(5000);
  EXPECT_EQ(Receive(unicast, 1).size(), 1u);
}

// Each row sends from one device socket of its own; the host's answers and the
// window's reports show what the loop made of it.
TEST_F(LinkLanTest, ClockRecordIsAnsweredToItsSenderAndAnnouncesAConsole) {
  struct TRow {
    bool AnnouncesConsole;
    bool WantsAnswer;
    std::uint16_t SourcePort;
  };
  const TRow rows[] = {
      {true, true, 5001},
      {true, false, 5002},
      {false, true, 5003},
      {false, false, 5004},
  };
  const std::string asker = AddDeviceAddress();
  const net::SocketHandle target = OpenDeviceSocket(DeviceAddress(), kSecondDevicePort);
  StartLink();
  // Neither the target nor the default destination is the device that asks.
  FThread->SetTarget(u"192.168.66.1:2309");

  for (const TRow& row : rows) {
    SCOPED_TRACE(row.SourcePort);
    const net::SocketHandle device = OpenDeviceSocket(asker, row.SourcePort);
    const std::vector<TReport> reports =
        ReportsFor(device, DeviceClockRecord(row.AnnouncesConsole, row.WantsAnswer), kMainPort);
    const std::vector<TReport> console = {DeviceReport(REPORT_STATE, 0xAB54, asker)};
    EXPECT_EQ(reports, row.AnnouncesConsole ? console : std::vector<TReport>{});

    const std::vector<TReceived> answers =
        ReceiveBeforeMarker(device, TEndpoint{TIpv4Address(ParseAddress(asker)), row.SourcePort});
    if (!row.WantsAnswer) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u);
    const auto* answer = reinterpret_cast<const std::uint8_t*>(answers[0].Bytes.data());
    ASSERT_EQ(answers[0].Bytes.size(), kClockRecordSize);
    EXPECT_EQ(answers[0].Port, kMainPort);
    EXPECT_EQ(ReadLe16(answer), kClockRecordMarker);
    EXPECT_EQ(ReadLe16(answer + 2), 0);
    EXPECT_EQ(ReadLe16(answer + 4), 1);
    EXPECT_EQ(answer[6], 1);
    EXPECT_EQ(ReadLe64(answer + 7), FClock.UtcMicroseconds());
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kClockRecordSize; ++i) {
      sum = static_cast<std::uint8_t>(sum + answer[i]);
    }
    EXPECT_EQ(sum, 0);
  }
  EXPECT_TRUE(ReceiveBeforeMarker(
                  target, TEndpoint{TIpv4Address(ParseAddress(DeviceAddress())), kSecondDevicePort})
                  .empty());
  // The sentinel frames came from the asker, so only they moved the default.
  FThread->SetTarget(u"");
  EXPECT_TRUE(DestinationIs(asker, kMainPort));
}

TEST_F(LinkLanTest, DatagramsOnTheMainSocketGiveTheirReportsInOrder) {
  struct TRow {
    const char* Name;
    std::string Datagram;
    std::vector<TReport> Reports;
  };
  const std::string device = DeviceAddress();
  const std::string cutFrame = StateFrame(0x3333).substr(0, 19);
  const TRow rows[] = {
      {"two state frames in 40 bytes",
       StateFrame(0x1111) + StateFrame(0x2222),
       {DeviceReport(REPORT_STATE, 0x1111, device), DeviceReport(REPORT_STATE, 0x2222, device)}},
      {"three stray bytes before a frame",
       "xyz" + Bytes(MakeCommandFrame(CMD_BLOCK_RESULT, 1)),
       {DeviceReport(REPORT_BLOCK_RESULT, 1, device)}},
      {"repeater text, then a frame",
       "RETRANSLATORSTATE:" + Bytes(MakeCommandFrame(CMD_ERASE, 5)),
       {DeviceReport(REPORT_STATE, 0x4000, device), DeviceReport(REPORT_ERASED, 5, device)}},
      {"GPS text ends the datagram's handling",
       "GPSCALIB: -5, 7" + StateFrame(0x4444),
       {{WM_GPS_CALIB, 0xFFFFFFFBu, 7u}}},
      {"frame cut one byte short", cutFrame, {}},
      {"frame with an unknown command", Bytes(MakeCommandFrame(CMD_RESET, 9)), {}},
      {"scoreboard text", "SCOREBOARD:hello", {}},
  };
  const net::SocketHandle socket = OpenDeviceSocket(device, 6000);
  StartLink();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ReportsFor(socket, row.Datagram, kMainPort), row.Reports);
  }
}

// The tool shows only the numbers of the device it asked, so each comes with
// its sender.
TEST_F(LinkLanTest, GpsNumbersComeWithTheirSender) {
  const std::string first = DeviceAddress();
  const std::string second = AddDeviceAddress();
  const net::SocketHandle firstSocket = OpenDeviceSocket(first, 6000);
  const net::SocketHandle secondSocket = OpenDeviceSocket(second, 6000);
  StartLink();
  EXPECT_EQ(ReportsFor(secondSocket, "GPSCALIB:1,2", kMainPort),
            (std::vector<TReport>{{WM_GPS_CALIB, 1u, 2u}}));
  EXPECT_EQ(ReportsFor(firstSocket, "GPSCALIB:3,4", kMainPort),
            (std::vector<TReport>{{WM_GPS_CALIB, 3u, 4u}}));
  EXPECT_EQ(FRecorder->GpsSenders,
            (std::vector<std::uint32_t>{ParseAddress(second), ParseAddress(first)}));
}

// A transfer's pause counts from the arrival of the link's latest datagram,
// which must be known by the time the window sees the datagram's report.
TEST_F(LinkLanTest, ArrivalOfTheLatestDatagramIsNotedBeforeItsReport) {
  const net::SocketHandle socket = OpenDeviceSocket(DeviceAddress(), 6000);
  StartLink();
  EXPECT_EQ(FThread->LastArrivalMicroseconds(), 0);
  FClock.Advance(1234);
  ASSERT_EQ(ReportsFor(socket, StateFrame(0x1111), kMainPort).size(), 1u);
  EXPECT_EQ(FThread->LastArrivalMicroseconds(), 1234 * 1000);
}

// The tool's link queues its reports while the main thread is busy. Each keeps
// its own datagram's arrival, not the latest one's: an old answer taken late
// must never look newer than a command sent meanwhile.
TEST_F(LinkLanTest, QueuedReportsKeepTheirOwnArrivalAndPort) {
  const std::string sender = AddDeviceAddress();
  const net::SocketHandle device = OpenDeviceSocket(sender, 6000);
  TLinkConfig config;
  config.QueueReports = true;
  StartLink(std::move(config));
  FRecorder->Messages.clear();
  std::vector<std::int64_t> arrivals;
  const auto send = [&](std::uint16_t port) {
    FClock.Advance(1000);
    arrivals.push_back(FClock.Microseconds());
    const std::string frame = StateFrame(port);
    net::SendTo(device, frame.data(), frame.size(), HostEndpoint(port));
  };
  // Without a pass of the loop: the worker does not wait for one.
  const auto awaitWithoutAPass = [](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + zarvik::testing::kHangGuard;
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        return false;
      }
      vcl::Application->WaitForMessages(10);
    }
    return true;
  };
  // The first report is queued before the clock moves on. Its arrival alone
  // would not show that: the link's own probes come back to it as broadcasts.
  send(kMainPort);
  ASSERT_TRUE(awaitWithoutAPass([] { return vcl::testing::HasQueuedMessages(); }))
      << "the report of the frame to " << kMainPort << " was not queued";
  // It is taken once a later arrival is noted, which it must not pass for.
  send(kAuxPort);
  ASSERT_TRUE(awaitWithoutAPass([&] {
    return FThread->LastArrivalMicroseconds() == FClock.Microseconds();
  })) << "the frame to "
      << kAuxPort << " was lost";
  EXPECT_TRUE(FRecorder->Messages.empty());
  // That arrival may be a probe's, and the second report still on its way.
  ASSERT_TRUE(zarvik::testing::RunUntil([&] { return FRecorder->Messages.size() >= 2; }))
      << "of the two queued reports " << FRecorder->Messages.size() << " came";
  EXPECT_EQ(Reports(), (std::vector<TReport>{DeviceReport(REPORT_STATE, kMainPort, sender),
                                             DeviceReport(REPORT_STATE, kAuxPort, sender)}));
  EXPECT_EQ(FRecorder->Senders,
            (std::vector<TEndpoint>{{TIpv4Address(ParseAddress(sender)), kMainPort},
                                    {TIpv4Address(ParseAddress(sender)), kSecondDevicePort}}));
  EXPECT_EQ(FRecorder->Arrivals, arrivals);
}

std::string Repeated(const std::string& datagram, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) {
    repeated += datagram;
  }
  return repeated;
}

// The announcements of one datagram are posted while the window's loop stands
// still; the one record that asks for the time comes last, so its answer shows
// that all of them are posted.
TEST_F(LinkLanTest, StateReportsOfOneSenderThatWaitAreMergedIntoOne) {
  const std::string console = AddDeviceAddress();
  const net::SocketHandle device = OpenDeviceSocket(console, 5001);
  StartLink();
  const std::string datagram =
      Repeated(DeviceClockRecord(true, false), 2499) + DeviceClockRecord(true, true);
  net::SendTo(device, datagram.data(), datagram.size(), HostEndpoint(kMainPort));
  ASSERT_TRUE(ReceiveWithin(device, kBoundMilliseconds));
  const std::string sentinel = StateFrame(kSentinelValue);
  net::SendTo(device, sentinel.data(), sentinel.size(), HostEndpoint(kMainPort));
  ASSERT_TRUE(zarvik::testing::RunUntil([&] { return FRecorder->Messages.size() >= 2; }));
  EXPECT_EQ(Reports(), (std::vector<TReport>{DeviceReport(REPORT_STATE, 0xAB54, console),
                                             DeviceReport(REPORT_STATE, kSentinelValue, console)}));
}

// Every console asks once a second with one record a datagram; a datagram full
// of requests, or a sender that asks many times a second, is a flood.
TEST_F(LinkLanTest, TimeRequestsAreAnsweredOncePerDatagramAndAFewTimesASecond) {
  struct TRow {
    const char* Name;
    std::size_t RecordsPerDatagram;
    std::size_t DatagramsPerSecond;
    std::size_t Seconds;
    std::size_t Answers;
  };
  const TRow rows[] = {
      {"a console at its real rate", 1, 1, 8, 8},
      {"one datagram packed with requests", 2500, 1, 1, 1},
      {"a sender that asks twenty times a second", 1, 20, 2,
       2 * TClockAnswerLimit::kAnswersPerSecond},
  };
  StartLink();
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string address = AddDeviceAddress();
    const net::SocketHandle device = OpenDeviceSocket(address, 5001);
    const std::string datagram = Repeated(DeviceClockRecord(false, true), row.RecordsPerDatagram);
    std::size_t answers = 0;
    for (std::size_t second = 0; second < row.Seconds; ++second) {
      for (std::size_t i = 0; i < row.DatagramsPerSecond; ++i) {
        // The sentinel frame shows that the datagram has been handled.
        EXPECT_TRUE(ReportsFor(device, datagram, kMainPort).empty());
      }
      answers +=
          ReceiveBeforeMarker(device, TEndpoint{TIpv4Address(ParseAddress(address)), 5001}).size();
      FClock.Advance(1000);
    }
    EXPECT_EQ(answers, row.Answers);
  }
}

TEST(ClockAnswerLimitTest, AFewAnswersASecondPerSenderAndNoRoomForAFloodOfSenders) {
  TClockAnswerLimit limit;
  const std::uint32_t console = ParseAddress("192.168.66.7");
  const std::uint32_t other = ParseAddress("192.168.66.8");
  std::int64_t now = 1'000'000;
  for (int i = 0; i < TClockAnswerLimit::kAnswersPerSecond; ++i) {
    EXPECT_TRUE(limit.Allow(console, now + i)) << i;
  }
  EXPECT_FALSE(limit.Allow(console, now + 10));
  EXPECT_TRUE(limit.Allow(other, now + 10));
  EXPECT_TRUE(limit.Allow(console, now + 1000));

  // A table full of senders that all asked just now takes no new one...
  now += 5000;
  for (std::uint32_t sender = 1; sender <= TClockAnswerLimit::kMaxSenders; ++sender) {
    ASSERT_TRUE(limit.Allow(sender, now)) << sender;
  }
  EXPECT_FALSE(limit.Allow(console, now + 1));
  // ...until they have been quiet for a second.
  EXPECT_TRUE(limit.Allow(console, now + 1000));
}

// Anyone on the LAN can send such texts; the window writes them to the
// platform's debug log, often read on a terminal, and not to standard error.
// A scoreboard's Cyrillic name still reads.
TEST_F(LinkLanTest, ScoreboardTextReachesTheDebugLogEscaped) {
  const net::SocketHandle device = OpenDeviceSocket(DeviceAddress(), 6000);
  StartLink();
  ::testing::internal::CaptureStderr();
  ReportsFor(device, "SCOREBOARD:\x1b[2J\x1b]0;title\x07\xD4\xE8\xED\xE8\xF8", kMainPort);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> lines = vcl::testing::DebugLogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SCOREBOARD:\\x1B[2J\\x1B]0;title\\x07Финиш"),
            lines.end());
}

// The track window names each scoreboard by its answer: the text, up to its
// NUL, comes to the listener with its sender, and still to the debug log.
TEST_F(LinkLanTest, ScoreboardTextsComeToTheListenerWithTheirSender) {
  const std::string first = DeviceAddress();
  const std::string second = AddDeviceAddress();
  const net::SocketHandle firstSocket = OpenDeviceSocket(first, 6000);
  const net::SocketHandle secondSocket = OpenDeviceSocket(second, 6000);
  StartLink();
  ReportsFor(firstSocket, std::string("SCOREBOARD:\xD4\xE8\xED\xE8\xF8\0tail", 21), kMainPort);
  ReportsFor(secondSocket, "SCOREBOARD:OK", kMainPort);
  const std::vector<std::pair<std::uint32_t, std::string>> expected{
      {ParseAddress(first), "SCOREBOARD:\xD4\xE8\xED\xE8\xF8"},
      {ParseAddress(second), "SCOREBOARD:OK"}};
  EXPECT_TRUE(zarvik::testing::RunUntil([&] { return FRecorder->ScoreboardTexts.size() >= 2; }))
      << "the scoreboard texts did not reach the listener";
  EXPECT_EQ(FRecorder->ScoreboardTexts, expected);
  const std::vector<std::string> lines = vcl::testing::DebugLogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SCOREBOARD:Финиш"), lines.end());
}

// A driven clock that, while streaming, sends a GPS text to the link whenever
// the worker reads it. The worker reads the clock on every pass of its loop,
// so a text is waiting on every pass, however the machine schedules threads.
class TGpsStreamClock : public vcl::TDrivenClock {
 public:
  void StreamFrom(net::SocketHandle device) {
    FDevice = device;
    FStreaming.store(true);
  }
  void Stop() { FStreaming.store(false); }
  std::int64_t Time() override {
    SendFromWorker();
    return TDrivenClock::Time();
  }
  std::int64_t Microseconds() override {
    SendFromWorker();
    return TDrivenClock::Microseconds();
  }

 private:
  void SendFromWorker() {
    if (FStreaming.load() && std::this_thread::get_id() != FMainThread) {
      const std::string text = "GPSCALIB:12,34";
      net::SendTo(FDevice, text.data(), text.size(), HostEndpoint(kMainPort));
    }
  }
  const std::thread::id FMainThread = std::this_thread::get_id();
  std::atomic<bool> FStreaming{false};
  net::SocketHandle FDevice = net::kInvalidSocket;
};

class LinkGpsStreamTest : public LinkLanTest {
 protected:
  void SetUp() override {
    LinkLanTest::SetUp();
    vcl::SetClock(&FStreamClock);
  }
  void TearDown() override {
    FStreamClock.Stop();
    LinkLanTest::TearDown();
  }
  TGpsStreamClock FStreamClock;
};

// Under a stream of GPS texts the loop still polls the auxiliary socket and
// sees that it is told to end.
TEST_F(LinkGpsStreamTest, AuxiliarySocketAndCloseAreHeededUnderAStreamOfGpsTexts) {
  const net::SocketHandle device = OpenDeviceSocket(DeviceAddress(), 6000);
  StartLink();
  FStreamClock.StreamFrom(device);
  ASSERT_TRUE(zarvik::testing::RunUntil([&] { return !FRecorder->Messages.empty(); }));

  const std::string frame = StateFrame(0x0042);
  net::SendTo(device, frame.data(), frame.size(), HostEndpoint(kAuxPort));
  const auto isTheFramesReport = [](const vcl::TMessage& message) {
    return message.Msg == WM_DEVICE_REPORT && ReportValue(message.WParam) == 0x0042;
  };
  EXPECT_TRUE(zarvik::testing::RunUntil([&] {
    return std::any_of(FRecorder->Messages.begin(), FRecorder->Messages.end(), isTheFramesReport);
  })) << "the frame on the auxiliary socket was not reported";
  StopLink();
}

TEST_F(LinkLanTest, FrameOnTheAuxiliarySocketMovesTheDefaultToItsSenderAtPort2309) {
  const std::string sender = AddDeviceAddress();
  const net::SocketHandle device = OpenDeviceSocket(sender, 6000);
  const net::SocketHandle secondPort = OpenDeviceSocket(sender, kSecondDevicePort);
  StartLink();

  // Only CommandFrames count there: no ClockRecord and no text.
  EXPECT_EQ(ReportsFor(device, DeviceClockRecord(true, true), kAuxPort), std::vector<TReport>{});
  EXPECT_EQ(ReportsFor(device, "RETRANSLATORSTATE:", kAuxPort), std::vector<TReport>{});
  EXPECT_TRUE(
      ReceiveBeforeMarker(device, TEndpoint{TIpv4Address(ParseAddress(sender)), 6000}).empty());
  // Back at the main port, from where the frame below must move it.
  ASSERT_EQ(ReportsFor(device, StateFrame(0x0001), kMainPort).size(), 1u);
  ASSERT_TRUE(DestinationIs(sender, kMainPort));

  FRecorder->Messages.clear();
  const std::string frame = StateFrame(0x0042);
  net::SendTo(device, frame.data(), frame.size(), HostEndpoint(kAuxPort));
  ASSERT_TRUE(zarvik::testing::RunUntil([&] { return !FRecorder->Messages.empty(); }));
  EXPECT_EQ(Reports(), std::vector<TReport>{DeviceReport(REPORT_STATE, 0x0042, sender)});
  EXPECT_TRUE(DestinationIs(sender, kSecondDevicePort));

  FThread->SendCommand(MakeCommandFrame(CMD_RESET));
  const std::optional<TReceived> command = ReceiveWithin(secondPort, kBoundMilliseconds);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->Bytes, Bytes(MakeCommandFrame(CMD_RESET)));
}

TEST_F(LinkLanTest, AfterTheWindowDetachesFramesStillMoveTheDefaultAndNothingIsPosted) {
  const std::string sender = AddDeviceAddress();
  const net::SocketHandle device = OpenDeviceSocket(sender, 6000);
  StartLink();
  DetachWindow();

  const std::string datagram = StateFrame(0x0001) + DeviceClockRecord(true, true);
  net::SendTo(device, datagram.data(), datagram.size(), HostEndpoint(kMainPort));
  EXPECT_TRUE(zarvik::testing::RunUntil([&] { return DestinationIs(sender, kMainPort); }));
  // The worker waits for the window's loop before it goes on to the record.
  ASSERT_TRUE(zarvik::testing::RunUntil([&] { return net::WaitReadable(device, 0) == 1; }));
  const std::optional<TReceived> answer = ReceiveWithin(device, kBoundMilliseconds);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Bytes.size(), kClockRecordSize);
  // A report would have been posted before the answer was sent.
  vcl::Application->ProcessMessages();
  EXPECT_TRUE(FRecorder->Messages.empty());
}

TEST_F(LinkLanTest, TargetTextChoosesTheDestination) {
  struct TRow {
    const char16_t* Target;
    const char* Address;  // nullptr: nothing is sent
    std::uint16_t Port;
  };
  const TRow rows[] = {
      {u"192.168.66.2", "192.168.66.2", 1309},
      {u"192.168.66.2:2309", "192.168.66.2", 2309},
      // The four numbers are read and rebuilt in decimal...
      {u"0192.0168.066.02:2309", "192.168.66.2", 2309},
      // ...but without a port the whole text is read with octal parts.
      {u"0300.0250.0102.02", "192.168.66.2", 1309},
      {u"192.168.66.2:70000", "192.168.66.2", 4464},
      {u"192.168.66.2:2309x", "192.168.66.2", 2309},
      // A blank after the address, as pasted.
      {u"192.168.66.2 ", "192.168.66.2", 1309},
      {u"device", nullptr, 0},
      // Never a broadcast, multicast or unspecified address: the socket may
      // broadcast, so a command there would reach every device.
      {u"255.255.255.255", nullptr, 0},
      {u"192.168.66.255", nullptr, 0},
      {u"192.168.66.255:2309", nullptr, 0},
      {u"224.0.0.1", nullptr, 0},
      {u"0.0.0.0", nullptr, 0},
      {u" ", nullptr, 0},
      // Empty again after a text: the default destination.
      {u"", "192.168.66.1", 1309},
  };
  const std::string second = AddDeviceAddress();
  struct TListener {
    std::string Address;
    std::uint16_t Port;
    net::SocketHandle Socket;
  };
  std::vector<TListener> listeners;
  for (const auto& [address, port] : {std::pair{DeviceAddress(), 1309},
                                      {second, 1309},
                                      {second, 2309},
                                      {second, 4464},
                                      {std::string(kTestLanBroadcastAddress), 1309},
                                      {std::string(kTestLanBroadcastAddress), 2309}}) {
    listeners.push_back({address, static_cast<std::uint16_t>(port),
                         OpenDeviceSocket(address, static_cast<std::uint16_t>(port))});
  }
  StartLink();

  for (std::size_t i = 0; i < std::size(rows); ++i) {
    FThread->SetTarget(rows[i].Target);
    EXPECT_EQ(FThread->CurrentDestination().has_value(), rows[i].Address != nullptr) << i;
    FThread->SendCommand(MakeCommandFrame(CMD_RESET, static_cast<std::uint16_t>(i)));
  }
  std::vector<std::string> arrivals(std::size(rows));
  for (const TListener& listener : listeners) {
    const auto expected = std::count_if(std::begin(rows), std::end(rows), [&](const auto& row) {
      return row.Address != nullptr && listener.Address == row.Address && listener.Port == row.Port;
    });
    for (const TReceived& frame :
         ReceiveFrames(listener.Socket, static_cast<std::size_t>(expected))) {
      const std::uint16_t row =
          FrameValue(reinterpret_cast<const std::uint8_t*>(frame.Bytes.data()));
      ASSERT_LT(row, std::size(rows));
      arrivals[row] += listener.Address + ":" + std::to_string(listener.Port) + " ";
    }
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string expected =
        rows[i].Address ? std::string(rows[i].Address) + ":" + std::to_string(rows[i].Port) + " "
                        : "";
    EXPECT_EQ(arrivals[i], expected) << "row " << i;
  }
}

// A destination fixed earlier is checked as well; only Broadcast broadcasts.
// The window may send while the worker still sets up its sockets. A send on
// the main socket before its bind would give it a port of the system's
// choosing, the bind to 1309 would fail, and the link would never hear a
// device: every datagram that goes out must come from 1309.
TEST_F(LinkLanTest, SendsWhileTheSocketsAreSetUpNeverTakeTheDevicesPort) {
  const net::SocketHandle device = OpenDeviceSocket(DeviceAddress(), kMainPort);
  FThread = new TDataExchangeThread(true, TLinkConfig{});
  FThread->FreeOnTerminate = true;
  FProcessor = std::make_unique<TDataProcessor>(*FRecorder);
  FThread->SetProcessor(FProcessor.get());
  FThread->SetTarget(vcl::FromUtf8(DeviceAddress()));
  const CommandFrame frame = MakeCommandFrame(CMD_RESET);
  FThread->Start();
  for (int send = 0; send < 2000; ++send) {
    FThread->SendCommand(frame);
  }
  ASSERT_TRUE(zarvik::testing::RunUntil([&] { return FThread->SendCommand(frame); }));
  const std::vector<TReceived> received = FramesOnly(Receive(device, 1));
  ASSERT_FALSE(received.empty());
  for (const TReceived& datagram : received) {
    EXPECT_EQ(datagram.Port, kMainPort);
  }
}

TEST_F(LinkLanTest, SendDataToNeverSendsToABroadcastAddress) {
  const net::SocketHandle device = OpenDeviceSocket(DeviceAddress(), kMainPort);
  const net::SocketHandle everyone = OpenDeviceSocket(kTestLanBroadcastAddress, kMainPort);
  StartLink();
  const auto to = [](const std::string& address) {
    return TEndpoint{TIpv4Address(ParseAddress(address)), kMainPort};
  };
  const CommandFrame frame = MakeCommandFrame(CMD_ERASE);
  FThread->SendDataTo(to(kTestLanBroadcastAddress), frame);
  FThread->SendDataTo(to("255.255.255.255"), frame);
  FThread->SendDataTo(to(DeviceAddress()), frame);
  EXPECT_EQ(FramesOnly(Receive(device, 1)).size(), 1u);
  EXPECT_TRUE(FramesOnly(ReceiveBeforeMarker(everyone, [&](const std::string& marker) {
                FThread->Broadcast(TextBytes(marker), kMainPort);
                return true;
              })).empty());
}

TEST_F(LinkLanTest, BroadcastReachesTheLanAndNeverLoopback) {
  const net::SocketHandle lan = OpenDeviceSocket(kTestLanBroadcastAddress, 7777);
  const net::SocketHandle loopback = OpenHostSocket("127.0.0.1", 7777);
  StartLink();

  FThread->Broadcast(TextBytes("hello"), 7777);
  const std::vector<TReceived> received = Receive(lan, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Bytes, "hello");
  EXPECT_EQ(received[0].Address, ParseAddress(kTestLanHostAddress));
  EXPECT_EQ(received[0].Port, kMainPort);
  EXPECT_TRUE(
      ReceiveBeforeMarker(loopback, TEndpoint{TIpv4Address(ParseAddress("127.0.0.1")), 7777})
          .empty());
}

// An injected interface list: /32 netmasks make address | ~netmask the
// interface's own address, so each entry has a listener of its own.
TEST_F(LinkLanTest, BroadcastUsesOnlyIpv4InterfacesThatAreUpAndCanBroadcast) {
  struct TRow {
    bool Ipv4, Up, Broadcast;
    bool Used;
  };
  const TRow rows[] = {
      {true, true, true, true},
      {true, false, true, false},
      {true, true, false, false},
      {false, true, true, false},
  };
  std::vector<net::TInterfaceInfo> interfaces;
  std::vector<net::SocketHandle> listeners;
  for (const TRow& row : rows) {
    const std::string address = AddDeviceAddress();
    interfaces.push_back({ParseAddress(address),
                          ParseAddress("255.255.255.255"),
                          row.Ipv4,
                          row.Up,
                          row.Broadcast,
                          {}});
    listeners.push_back(OpenDeviceSocket(address, 7777));
  }
  // A whole subnet entry, as the platform reports the test LAN.
  interfaces.push_back(
      {ParseAddress(kTestLanHostAddress), ParseAddress("255.255.255.0"), true, true, true, {}});
  const net::SocketHandle subnet = OpenDeviceSocket(kTestLanBroadcastAddress, 7777);

  TLinkConfig config;
  config.Sockets.ListInterfaces = [interfaces](net::SocketHandle) { return interfaces; };
  StartLink(std::move(config));
  FThread->Broadcast(TextBytes("data"), 7777);

  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::size_t expected = rows[i].Used ? 1 : 0;
    EXPECT_EQ(Receive(listeners[i], expected).size(), expected) << "row " << i;
  }
  EXPECT_EQ(Receive(subnet, 1).size(), 1u);
}

// With adapters chosen, the others hear no broadcast, though they are up and can.
TEST_F(LinkLanTest, BroadcastUsesOnlyTheChosenInterfaces) {
  std::vector<net::TInterfaceInfo> interfaces;
  std::vector<net::SocketHandle> listeners;
  std::vector<std::string> addresses;
  for (int index = 0; index < 3; ++index) {
    const std::string& address = addresses.emplace_back(AddDeviceAddress());
    interfaces.push_back(
        {ParseAddress(address), ParseAddress("255.255.255.255"), true, true, true, {}});
    listeners.push_back(OpenDeviceSocket(address, 7777));
  }
  TLinkConfig config;
  config.Sockets.ListInterfaces = [interfaces](net::SocketHandle) { return interfaces; };
  config.ChosenInterfaces = {interfaces[0].Address, interfaces[2].Address};
  StartLink(std::move(config));
  FThread->Broadcast(TextBytes("data"), 7777);

  // The broadcast went out before this returned, so before each marker.
  const std::size_t expected[] = {1, 0, 1};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(TTestLan::ReceiveBeforeMarker(listeners[i], addresses[i], 7777).size(), expected[i])
        << "interface " << i;
  }
}

// The platform's socket calls with one of them failing. The link's sockets
// are real but bound anywhere on loopback, its sends are only counted and it
// sees no interface, so nothing leaves the process but what the test sends.
enum class TFailingCall { None, Open, MainBind, AuxBind, Send, FirstReceive };

struct TSocketRecord {
  std::mutex Lock;
  // Where each of the link's ports really listens.
  std::map<std::uint16_t, std::uint16_t> LoopbackPorts;
  net::SocketHandle MainSocket = net::kInvalidSocket;
  bool ReceiveFailed = false;
  int Closes = 0;
};

TSocketCalls FailingCalls(TFailingCall failing, const std::shared_ptr<TSocketRecord>& record) {
  TSocketCalls calls;
  if (failing == TFailingCall::Open) {
    calls.Open = [] { return net::kInvalidSocket; };
  }
  calls.Bind = [failing, record](net::SocketHandle socket, const TEndpoint& local) {
    if ((failing == TFailingCall::MainBind && local.Port == kMainPort) ||
        (failing == TFailingCall::AuxBind && local.Port == kAuxPort) ||
        !net::Bind(socket, TEndpoint{TIpv4Address(net::Ipv4(127, 0, 0, 1)), 0})) {
      return false;
    }
    std::lock_guard guard(record->Lock);
    record->LoopbackPorts[local.Port] = net::LocalPort(socket);
    if (local.Port == kMainPort) {
      record->MainSocket = socket;
    }
    return true;
  };
  calls.SendTo = [failing](net::SocketHandle socket, const void*, std::size_t length,
                           const TEndpoint&) {
    const bool refused = failing == TFailingCall::Send || socket == net::kInvalidSocket;
    return refused ? -1L : static_cast<long>(length);
  };
  calls.ReceiveFrom = [failing, record](net::SocketHandle socket, void* buffer,
                                        std::size_t capacity, TEndpoint& from) {
    const long count = net::ReceiveFrom(socket, buffer, capacity, from);
    std::lock_guard guard(record->Lock);
    if (failing == TFailingCall::FirstReceive && count > 0 && socket == record->MainSocket &&
        !std::exchange(record->ReceiveFailed, true)) {
      return -1L;  // the datagram is gone, as after a real error
    }
    return count;
  };
  calls.Close = [record](net::SocketHandle socket) {
    net::Close(socket);
    std::lock_guard guard(record->Lock);
    ++record->Closes;
  };
  calls.ListInterfaces = [](net::SocketHandle) { return std::vector<net::TInterfaceInfo>{}; };
  return calls;
}

class LinkSocketCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application = new vcl::TApplication(vcl::headless::Backend());
    vcl::Application->Initialize();
    vcl::SetClock(&FClock);
  }
  void TearDown() override {
    delete vcl::Application;
    vcl::Application = nullptr;
    vcl::SetClock(nullptr);
  }
  vcl::TDrivenClock FClock;
};

TEST_F(LinkSocketCallsTest, EachFailingCallAsTheWindowMeetsIt) {
  const struct {
    const char* Name;
    TFailingCall Failing;
    std::vector<unsigned> Boxes;  // the flags of each box shown, in order
    bool CommandSent;
    // The values reported of state frames 1 and 2 sent to the main port;
    // empty when it listens nowhere.
    std::vector<std::uint16_t> Reported;
  } cases[] = {
      {"nothing", TFailingCall::None, {}, true, {1, 2}},
      // The box with the icon for the socket, then the one without for the bind.
      {"open", TFailingCall::Open, {vcl::mbIconError, vcl::mbOk}, false, {}},
      // The link still sends from its unbound socket.
      {"main bind", TFailingCall::MainBind, {vcl::mbOk}, true, {}},
      {"auxiliary bind", TFailingCall::AuxBind, {}, true, {1, 2}},
      {"send", TFailingCall::Send, {}, false, {1, 2}},
      // Loses the one datagram and goes on.
      {"first receive", TFailingCall::FirstReceive, {}, true, {2}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    vcl::testing::ClearShownMessageBoxes();
    const auto record = std::make_shared<TSocketRecord>();
    TLinkConfig config;
    config.Sockets = FailingCalls(testCase.Failing, record);
    TRecorder form;
    TDataProcessor processor(form);
    auto* thread = new TDataExchangeThread(true, std::move(config));
    thread->FreeOnTerminate = true;
    thread->SetProcessor(&processor);
    thread->Start();
    // The default destination is known only once the sockets are set up.
    ASSERT_TRUE(
        zarvik::testing::RunUntil([&] { return thread->CurrentDestination().has_value(); }));

    std::vector<unsigned> boxes;
    for (const vcl::testing::TShownMessageBox& box : vcl::testing::ShownMessageBoxes()) {
      boxes.push_back(box.Flags);
      EXPECT_EQ(box.Owner, 0u);
      EXPECT_EQ(box.Text, u"Не удалось открыть порт");
      EXPECT_EQ(box.Caption, u"Ошибка");
      EXPECT_FALSE(box.FromMainThread);
    }
    EXPECT_EQ(boxes, testCase.Boxes);
    EXPECT_EQ(thread->SendCommand(MakeCommandFrame(CMD_RESET)), testCase.CommandSent);

    if (!testCase.Reported.empty()) {
      const net::SocketHandle device = net::OpenUdp();
      ASSERT_TRUE(net::Bind(device, TEndpoint{TIpv4Address(net::Ipv4(127, 0, 0, 1)), 0}));
      const TEndpoint link{TIpv4Address(net::Ipv4(127, 0, 0, 1)),
                           record->LoopbackPorts.at(kMainPort)};
      for (const std::uint16_t value : {std::uint16_t{1}, std::uint16_t{2}}) {
        const std::string frame = StateFrame(value);
        net::SendTo(device, frame.data(), frame.size(), link);
      }
      EXPECT_TRUE(zarvik::testing::RunUntil([&] {
        return !form.Messages.empty() &&
               ReportValue(form.Messages.back().WParam) == testCase.Reported.back();
      }));
      std::vector<TReport> expected;
      for (const std::uint16_t value : testCase.Reported) {
        expected.push_back(DeviceReport(REPORT_STATE, value, "127.0.0.1"));
      }
      EXPECT_EQ(ReportsOf(form), expected);
      net::Close(device);
    }

    thread->SetProcessor(nullptr);
    thread->Terminate();
    EXPECT_TRUE(zarvik::testing::RunUntil([&] {
      std::lock_guard guard(record->Lock);
      return record->Closes == 2;
    })) << "the link did not close its sockets";
  }
}

}  // namespace
}  // namespace zarvik
