// The relay's queue of reports, as the tool's link uses it: filled by a worker
// that never waits, emptied in one pass of the main thread's loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/protocol/wire.h"

namespace zarvik {
namespace {

class TRecorder : public TLinkListener {
 public:
  void DeviceReported(const TDeviceReport& report) override { Reports.push_back(report); }
  void GpsNumbersReported(std::int32_t, std::int32_t, std::uint32_t) override {}
  std::vector<TDeviceReport> Reports;
};

// Device n's block answer n, from the auxiliary port for odd n, and when it came.
TEndpoint DeviceOf(std::uint16_t n) {
  return {TIpv4Address(0x0A000000u + n), n % 2 == 0 ? kMainPort : kSecondDevicePort};
}

std::int64_t ArrivalOf(std::uint16_t n) {
  return 1'000'000 + n;
}

class DataProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application = new vcl::TApplication(vcl::headless::Backend());
    vcl::Application->Initialize();
    FProcessor = std::make_unique<TDataProcessor>(FRecorder);
  }
  void TearDown() override {
    FProcessor.reset();
    delete vcl::Application;
    vcl::Application = nullptr;
  }

  // Queues answers first..last from a worker thread, which must not wait.
  void QueueFromWorker(std::uint16_t first, std::uint16_t last) {
    std::thread worker([&] {
      for (std::uint32_t n = first; n <= last; ++n) {
        const auto value = static_cast<std::uint16_t>(n);
        FProcessor->QueueFrame(MakeCommandFrame(CMD_BLOCK_RESULT, value).data(), DeviceOf(value),
                               ArrivalOf(value));
      }
    });
    worker.join();
  }

  void ExpectAnswers(std::uint16_t first, std::uint16_t last) {
    ASSERT_EQ(FRecorder.Reports.size(), last - first + 1u);
    for (std::uint16_t n = first; n <= last; ++n) {
      const TDeviceReport& report = FRecorder.Reports[n - first];
      ASSERT_EQ(report.Kind, REPORT_BLOCK_RESULT);
      ASSERT_EQ(report.Value, n);
      ASSERT_EQ(report.Sender, DeviceOf(n));
      ASSERT_EQ(report.Arrival, ArrivalOf(n));
    }
  }

  TRecorder FRecorder;
  std::unique_ptr<TDataProcessor> FProcessor;
};

TEST_F(DataProcessorTest, QueuedReportsComeInOrderWithTheirPortsInOnePass) {
  QueueFromWorker(1, 500);
  EXPECT_TRUE(FRecorder.Reports.empty());
  vcl::Application->ProcessMessages();
  ExpectAnswers(1, 500);

  // A frame that reports nothing queues nothing.
  FRecorder.Reports.clear();
  FProcessor->QueueFrame(MakeCommandFrame(CMD_RESET, 1).data(), DeviceOf(1), ArrivalOf(1));
  QueueFromWorker(501, 502);
  vcl::Application->ProcessMessages();
  ExpectAnswers(501, 502);
}

TEST_F(DataProcessorTest, AFloodBeyondTheBoundDropsItsNewestReports) {
  const auto bound = static_cast<std::uint16_t>(TDataProcessor::kMaxQueuedReports);
  QueueFromWorker(1, bound + 5);
  vcl::Application->ProcessMessages();
  ExpectAnswers(1, bound);
}

// The wake-up must not be lost with a refused post: the reports behind it
// would wait for ever.
TEST_F(DataProcessorTest, AWakeUpRefusedByAFullMessageQueueIsPostedAgain) {
  vcl::TMessageTarget other([](vcl::TMessage&) {});
  while (vcl::PostMessageA(other.Handle(), 1, 0, 0)) {
  }
  QueueFromWorker(1, 1);
  vcl::Application->ProcessMessages();
  EXPECT_TRUE(FRecorder.Reports.empty());
  QueueFromWorker(2, 2);
  vcl::Application->ProcessMessages();
  ExpectAnswers(1, 2);
}

TEST_F(DataProcessorTest, NothingQueuedReachesTheListenerOnceTheRelayIsFreed) {
  QueueFromWorker(1, 3);
  FProcessor.reset();
  vcl::Application->ProcessMessages();
  EXPECT_TRUE(FRecorder.Reports.empty());
}

}  // namespace
}  // namespace zarvik
