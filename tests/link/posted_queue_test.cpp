// The bounded queue between the link's worker and the main thread.
#include "zarvik/link/posted_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zarvik {
namespace {

using TText = std::pair<std::uint32_t, std::string>;
constexpr std::size_t kMost = 64;

// No window takes the posts here: only what waits is looked at.
TEST(PostedQueueTest, AFloodKeepsTheFirstItemsUpToTheBoundUntilTheyAreTaken) {
  TPostedQueue<TText> queue(kMost, 0x8007);
  for (std::size_t index = 0; index < kMost + 100; ++index) {
    queue.Add({static_cast<std::uint32_t>(index), "SCOREBOARD:" + std::to_string(index)}, 0);
  }
  const std::vector<TText> taken = queue.Take();
  ASSERT_EQ(taken.size(), kMost);
  for (std::size_t index = 0; index < taken.size(); ++index) {
    EXPECT_EQ(taken[index],
              TText(static_cast<std::uint32_t>(index), "SCOREBOARD:" + std::to_string(index)));
  }
  EXPECT_TRUE(queue.Take().empty());
  queue.Add({7, "SCOREBOARD:again"}, 0);
  EXPECT_EQ(queue.Take(), (std::vector<TText>{{7, "SCOREBOARD:again"}}));
}

}  // namespace
}  // namespace zarvik
