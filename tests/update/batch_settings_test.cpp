// The settings a flash gives its batch.
#include <gtest/gtest.h>

#include <cstdint>

#include "zarvik/update/batch_settings.h"
#include "zarvik/update/boot.h"

namespace zarvik::update {
namespace {

// A slow radio link's technician raises one time-out and expects every wait
// of the transfer to follow it.
TEST(BatchSettingsTest, BlockAndSilenceTimeOutsFollowTheStepTimeOut) {
  const TFirmwareImage image;
  for (const std::int64_t step :
       {std::int64_t{1'000'000}, TUpdateSettings{}.StepTimeoutMicroseconds,
        std::int64_t{600'000'000}}) {
    const TUpdateSettings settings = BatchSettings(image, DefaultBootSettings(), step);
    EXPECT_EQ(settings.StepTimeoutMicroseconds, step);
    EXPECT_EQ(settings.BlockTimeoutMicroseconds, step);
    EXPECT_EQ(settings.LinkTimeoutMicroseconds, step);
  }
}

TEST(BatchSettingsTest, AsksForUpdateModeWithTheGivenWordsAndHoldsTheImage) {
  const TFirmwareImage image;
  TBootSettings boot = DefaultBootSettings();
  boot.GuardWord1 ^= 0x5A5A5A5A;
  boot.ConsoleToken = "OTHER";
  const TUpdateSettings settings = BatchSettings(image, boot);
  EXPECT_EQ(settings.EnterBoot, EnterBootFrame(boot));
  EXPECT_EQ(settings.ConsoleBootText, ConsoleBootText(boot));
  EXPECT_EQ(settings.ImageBuffer.data(), image.ImageBuffer().data());
  EXPECT_EQ(settings.ImageSize, 0);
}

}  // namespace
}  // namespace zarvik::update
