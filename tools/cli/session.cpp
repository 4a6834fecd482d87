#include "session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "console.h"
#include "vcl/backends.h"
#include "vcl/clock.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::cli {
namespace {

// Longest sleep between two looks at the interruption flag and the deadline.
constexpr int kWaitBoundMilliseconds = 20;
// Bounds the wait for the worker's socket set-up, which takes microseconds.
constexpr std::int64_t kSetUpPatienceMilliseconds = 5000;
// Reports from many addresses on the auxiliary socket must not grow the tool
// without bound; a track has a few scoreboards.
constexpr std::size_t kMaxSecondDevices = 1024;
// Enough of a datagram to tell a probe from a frame and a block's offset.
constexpr std::size_t kTracedBytes = 24;

// One line on standard error per datagram, for -v.
void TraceDatagram(const TDatagramTrace& datagram) {
  // The caller may still read errno for a failed send.
  const int savedErrno = errno;
  const std::size_t shown = std::min<std::size_t>(datagram.Length, kTracedBytes);
  std::string bytes;
  for (std::size_t index = 0; index < shown; ++index) {
    bytes += fmt::format(" {:02X}", static_cast<const std::uint8_t*>(datagram.Data)[index]);
  }
  if (shown < datagram.Length) {
    bytes += " ...";
  }
  const std::string line =
      std::string(datagram.Sent ? (datagram.Failed ? "not sent to " : "sent to ")
                                : "received from ") +
      FormatEndpoint(datagram.Peer) + " (" + std::to_string(datagram.Length) + " bytes):" + bytes +
      "\n";
  std::fputs(line.c_str(), stderr);
  errno = savedErrno;
}

}  // namespace

std::unique_ptr<TLinkSession> TLinkSession::Open(const TOutputOptions& output,
                                                 std::vector<std::uint32_t> chosenInterfaces) {
  std::unique_ptr<TLinkSession> session(new TLinkSession(output, std::move(chosenInterfaces)));
  if (const std::uint16_t port = session->FUnboundPort.load(); port != 0) {
    ReportError("cannot listen on UDP port " + std::to_string(port) +
                ": it is taken, most likely by another zarvik-fw or the updater window; "
                "close it and try again");
    return nullptr;
  }
  return session;
}

TLinkSession::TLinkSession(const TOutputOptions& output,
                           std::vector<std::uint32_t> chosenInterfaces)
    : FApplication(std::make_unique<vcl::TApplication>(vcl::headless::Backend())) {
  FApplication->Initialize();
  TLinkConfig config;
  config.ChosenInterfaces = std::move(chosenInterfaces);
  config.QueueReports = true;
  config.OnScoreboardText = [this](std::uint32_t address, std::string_view text) {
    FScoreboardTexts.Add(address, text);
  };
  config.OnBindFailure = [this](std::uint16_t port) {
    std::uint16_t none = 0;
    FUnboundPort.compare_exchange_strong(none, port);
  };
  if (output.Verbose) {
    config.OnDatagram = TraceDatagram;
  }
  TLinkListener& listener = *this;
  FProcessor = std::make_unique<TDataProcessor>(listener);
  FLink = std::make_unique<TDataExchangeThread>(true, std::move(config));
  FLink->SetProcessor(FProcessor.get());
  FLink->Start();
  AwaitSockets();
}

// A send before the worker has opened its sockets would be lost without a
// word: a reset or a calibration request is sent only once. The default
// destination is stored right after the sockets, so its presence tells.
void TLinkSession::AwaitSockets() {
  const std::int64_t giveUp = vcl::Clock().Milliseconds() + kSetUpPatienceMilliseconds;
  while (!FLink->CurrentDestination() && vcl::Clock().Milliseconds() < giveUp && !Interrupted()) {
    FApplication->ProcessMessages();
    FApplication->WaitForMessages(1);
  }
}

TLinkSession::~TLinkSession() {
  FLink->SetProcessor(nullptr);
  FLink->Terminate();
  // Runs the worker's pending synchronised calls, so it cannot hang on them.
  FLink->WaitFor();
  FLink.reset();
  FProcessor.reset();
  FApplication.reset();
}

bool TLinkSession::HeardAsSecondDevice(std::uint32_t address) const {
  return FSecondDevices.contains(address);
}

TWaitResult TLinkSession::WaitUntil(const std::function<bool()>& done, std::int64_t milliseconds) {
  const std::int64_t deadline = vcl::Clock().Milliseconds() + milliseconds;
  for (;;) {
    FApplication->ProcessMessages();
    HandOverScoreboardTexts();
    if (done()) {
      return TWaitResult::Done;
    }
    if (Interrupted()) {
      return TWaitResult::Interrupted;
    }
    const std::int64_t left = deadline - vcl::Clock().Milliseconds();
    if (left <= 0) {
      return TWaitResult::TimedOut;
    }
    FApplication->WaitForMessages(
        static_cast<int>(std::min<std::int64_t>(left, kWaitBoundMilliseconds)));
  }
}

void TLinkSession::HandleMessages() {
  FApplication->ProcessMessages();
  HandOverScoreboardTexts();
}

void TLinkSession::AwaitMessages(int milliseconds) {
  FApplication->WaitForMessages(milliseconds);
}

void TLinkSession::HandOverScoreboardTexts() {
  const std::vector<TScoreboardTexts::TText> texts = FScoreboardTexts.Take();
  if (OnScoreboardText) {
    for (const auto& [address, text] : texts) {
      OnScoreboardText(address, text);
    }
  }
}

void TLinkSession::GpsNumbersReported(std::int32_t first, std::int32_t second,
                                      std::uint32_t sender) {
  HandOverScoreboardTexts();
  if (OnGpsCalib) {
    OnGpsCalib(first, second, sender);
  }
}

// Also while a transfer runs its own loop, the texts are taken (and dropped
// when no command wants them) whenever a report comes.
void TLinkSession::DeviceReported(const TLinkReport& report) {
  HandOverScoreboardTexts();
  const std::uint32_t address = report.Sender.Address;
  if (report.Sender.Port == kSecondDevicePort && FSecondDevices.size() < kMaxSecondDevices) {
    FSecondDevices.insert(address);
  }
  if (OnReport) {
    const std::uint16_t port = HeardAsSecondDevice(address) ? kSecondDevicePort : kMainPort;
    OnReport({report.Kind, report.Value, TEndpoint{address, port}, report.Arrival});
  }
  const std::function<void(std::uint32_t, std::uint16_t)>* handler = nullptr;
  switch (report.Kind) {
    case REPORT_STATE:
      handler = &OnState;
      break;
    case REPORT_ERASED:
      handler = &OnErased;
      break;
    case REPORT_BLOCK_RESULT:
      handler = &OnBlockResult;
      break;
    default:
      return;
  }
  if (*handler) {
    (*handler)(address, report.Value);
  }
}

}  // namespace zarvik::cli
