// The pace a flash shows: from the blocks acknowledged over the last few
// seconds, never before the transfer's second second.
#include "reporter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zarvik::cli {
namespace {

// Bytes is the running total acknowledged up to that moment, not the size of one block.
struct TSample {
  std::int64_t Milliseconds;
  std::size_t Bytes;
};

TTransferRate RateOf(const std::vector<TSample>& samples) {
  TTransferRate rate;
  for (const TSample& sample : samples) {
    rate.Add(sample.Milliseconds, sample.Bytes);
  }
  return rate;
}

TEST(TransferRateTest, PaceComesFromTheBlocksAcknowledgedInTheWindow) {
  struct TCase {
    const char* Why;
    std::vector<TSample> Samples;
    std::int64_t Now;
    std::optional<double> BytesPerSecond;
  };
  // The window reaches back four seconds. For the slower link at 10000 ms it starts at 6000 ms:
  // 143360 - 102400 = 40960 bytes in 4 s, or 10240 per second. In the stall the 10240 bytes are
  // spread over the 3 s up to now, so the pace sinks while nothing arrives; at 7000 ms the last
  // sample is 6 s old and no pace is left.
  const TCase cases[] = {
      {"nothing acknowledged yet", {}, 5000, std::nullopt},
      {"the first second says nothing of the pace", {{0, 0}, {500, 10240}}, 999, std::nullopt},
      {"from the second second on", {{0, 0}, {500, 10240}, {1000, 20480}}, 1000, 20480.0},
      // 20 KiB/s for 4 s, then 10 KiB/s: the old pace leaves the window.
      {"a slower link is followed",
       {{0, 0}, {4000, 81920}, {6000, 102400}, {10000, 143360}},
       10000,
       (143360.0 - 102400.0) / 4.0},
      {"a stall falls towards nothing", {{0, 0}, {1000, 10240}}, 3000, 10240.0 / 3.0},
      {"nothing left in the window: no pace", {{0, 0}, {1000, 10240}}, 7000, std::nullopt},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    const std::optional<double> rate = RateOf(row.Samples).BytesPerSecond(row.Now);
    ASSERT_EQ(rate.has_value(), row.BytesPerSecond.has_value());
    if (rate) {
      EXPECT_NEAR(*rate, *row.BytesPerSecond, 1.0);
    }
  }
}

// 40960 bytes in 2 s are 20480 per second, so 204800 bytes take 10 s. Where there is no pace yet,
// as at 500 ms, there is no time left either.
TEST(TransferRateTest, TimeLeftIsTheBytesLeftAtThatPace) {
  const TTransferRate rate = RateOf({{0, 0}, {2000, 40960}});
  EXPECT_EQ(rate.SecondsLeft(2000, 204800), 10);
  EXPECT_EQ(rate.SecondsLeft(2000, 0), 0);
  EXPECT_EQ(RateOf({{0, 0}}).SecondsLeft(500, 1024), std::nullopt);
}

}  // namespace
}  // namespace zarvik::cli
