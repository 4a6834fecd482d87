// The bounded store of scoreboard texts between the worker and the link host.
#include "zarvik/host/scoreboard_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvik {
namespace {

TEST(ScoreboardTextsTest, AFloodKeepsTheFirstTextsUpToTheBoundUntilTheyAreTaken) {
  TScoreboardTexts store;
  // Runs 100 past the bound, so indexes from kMaxWaiting on must be dropped. Sender and text both
  // carry the index, which exposes a reordered or replaced entry.
  for (std::size_t index = 0; index < TScoreboardTexts::kMaxWaiting + 100; ++index) {
    store.Add(static_cast<std::uint32_t>(index), "SCOREBOARD:" + std::to_string(index));
  }
  const std::vector<TScoreboardTexts::TText> taken = store.Take();
  // Without this check an empty result would pass the loop below unnoticed.
  ASSERT_EQ(taken.size(), TScoreboardTexts::kMaxWaiting);
  for (std::size_t index = 0; index < taken.size(); ++index) {
    EXPECT_EQ(taken[index], TScoreboardTexts::TText(static_cast<std::uint32_t>(index),
                                                    "SCOREBOARD:" + std::to_string(index)));
  }
  EXPECT_TRUE(store.Take().empty());
  // Fails if taking the texts did not also free their room under the bound.
  store.Add(7, "SCOREBOARD:again");
  EXPECT_EQ(store.Take(), (std::vector<TScoreboardTexts::TText>{{7, "SCOREBOARD:again"}}));
}

}  // namespace
}  // namespace zarvik
