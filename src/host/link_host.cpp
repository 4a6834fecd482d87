#include "zarvik/host/link_host.h"

#include <algorithm>

#include "vcl/clock.h"
#include "vcl/forms.h"
#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

// Longest sleep between two looks at the interruption and the deadline.
constexpr int kWaitBoundMilliseconds = 20;
// Bounds the wait for the worker's socket set-up, which takes microseconds.
constexpr std::int64_t kSetUpPatienceMilliseconds = 5000;
// Reports from many addresses on the auxiliary socket must not grow the host
// without bound; a track has a few devices off the main port.
constexpr std::size_t kMaxOwnPorts = 1024;

}  // namespace

std::unique_ptr<TLinkHost> TLinkHost::Start(TLinkConfig config, TLinkListener& listener) {
  std::unique_ptr<TLinkHost> host(new TLinkHost());
  host->FListener = &listener;
  host->Run(std::move(config), true);
  return host;
}

TLinkOpening TLinkHost::Open(TLinkHostOptions options) {
  std::unique_ptr<TLinkHost> host(new TLinkHost());
  host->FInterrupted = std::move(options.Interrupted);
  TLinkConfig& config = options.Link;
  config.QueueReports = true;
  TLinkHost& self = *host;
  config.LogScoreboardTexts = false;
  config.OnBindFailure = [&self](std::uint16_t port) {
    std::uint16_t none = 0;
    self.FUnboundPort.compare_exchange_strong(none, port);
  };
  host->Run(std::move(config), false);
  host->AwaitSockets();
  if (const std::uint16_t port = host->FUnboundPort.load(); port != 0) {
    return {nullptr, port};
  }
  return {std::move(host), 0};
}

void TLinkHost::Run(TLinkConfig config, bool freeOnTerminate) {
  FJoin = !freeOnTerminate;
  FLink = new TDataExchangeThread(true, std::move(config));
  FLink->FreeOnTerminate = freeOnTerminate;
  TLinkListener& listener = *this;
  FProcessor = std::make_unique<TDataProcessor>(listener);
  FLink->SetProcessor(FProcessor.get());
  FLink->Start();
}

// The default destination is stored right after the sockets, so its
// presence tells that they are open.
void TLinkHost::AwaitSockets() {
  const std::int64_t giveUp = vcl::Clock().Milliseconds() + kSetUpPatienceMilliseconds;
  while (!FLink->CurrentDestination() && vcl::Clock().Milliseconds() < giveUp && !FInterrupted()) {
    vcl::Application->ProcessMessages();
    vcl::Application->WaitForMessages(1);
  }
}

// Under the link's lock, so the worker never posts through a freed processor;
// what it posted before goes with the processor.
TLinkHost::~TLinkHost() {
  FLink->SetProcessor(nullptr);
  FProcessor.reset();
  FLink->Terminate();
  if (FJoin) {
    // Runs the worker's pending synchronised calls, so it cannot hang on them.
    FLink->WaitFor();
    delete FLink;
  }
}

std::uint16_t TLinkHost::PortHeard(std::uint32_t address) const {
  const auto found = FOwnPorts.find(address);
  return found == FOwnPorts.end() ? kMainPort : found->second;
}

TDeviceKind TLinkHost::KindOf(std::uint32_t address, std::uint16_t stateWord) const {
  return DeviceKindOf(stateWord, PortHeard(address));
}

TWaitResult TLinkHost::WaitUntil(const std::function<bool()>& done, std::int64_t milliseconds,
                                 const std::function<void()>& eachPass) {
  return Drive(done, vcl::Clock().Milliseconds() + milliseconds, eachPass);
}

TWaitResult TLinkHost::RunToEnd(const std::function<bool()>& done,
                                const std::function<void()>& eachPass) {
  return Drive(done, std::nullopt, eachPass);
}

TWaitResult TLinkHost::Drive(const std::function<bool()>& done,
                             std::optional<std::int64_t> deadline,
                             const std::function<void()>& eachPass) {
  for (;;) {
    vcl::Application->ProcessMessages();
    if (done()) {
      return TWaitResult::Done;
    }
    if (FInterrupted()) {
      return TWaitResult::Interrupted;
    }
    std::int64_t sleep = kWaitBoundMilliseconds;
    if (deadline) {
      const std::int64_t left = *deadline - vcl::Clock().Milliseconds();
      if (left <= 0) {
        return TWaitResult::TimedOut;
      }
      sleep = std::min(left, sleep);
    }
    if (eachPass) {
      eachPass();
    }
    vcl::Application->WaitForMessages(static_cast<int>(sleep));
  }
}

void TLinkHost::ScoreboardTextReported(std::uint32_t sender, std::string_view text) {
  if (FListener != nullptr) {
    FListener->ScoreboardTextReported(sender, text);
  } else if (OnScoreboardText) {
    OnScoreboardText(sender, text);
  }
}

void TLinkHost::GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender) {
  if (FListener != nullptr) {
    FListener->GpsNumbersReported(first, second, sender);
    return;
  }
  if (OnGpsCalib) {
    OnGpsCalib(first, second, sender);
  }
}

void TLinkHost::DeviceReported(const TDeviceReport& report) {
  const std::uint32_t address = report.Sender.Address.NetworkOrder();
  if (KindAtOwnPort(report.Sender.Port) && FOwnPorts.size() < kMaxOwnPorts) {
    FOwnPorts.try_emplace(address, report.Sender.Port);
  }
  if (FListener != nullptr) {
    FListener->DeviceReported(report);
    return;
  }
  if (OnReport) {
    TDeviceReport heard = report;
    heard.Sender.Port = PortHeard(address);
    OnReport(heard);
  }
  if (report.Kind == REPORT_STATE && OnState) {
    OnState(address, report.Value);
  }
}

}  // namespace zarvik
