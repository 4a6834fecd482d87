/*
 * Drives the simulated device in memory: tests hand it datagrams through Receive, or let time pass
 * through Tick, and check the datagrams it gives back. No socket is opened and nobody waits,
 * because time is an argument and a late answer is marked with DelayMilliseconds. The fixture
 * holds one device with its settings, its log and its clock. Most flashing tests take the same
 * path: Make, EnterBoot, erase, blocks in order, then a reset that checks the image. Faults passed
 * to Make change single steps of that path.
 */
#include "device.h"

#include <gtest/gtest.h>
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/settings.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support.h"

namespace zarvik::devsim {
namespace {

using testing::BlockBytes;
using testing::FrameBytes;
using testing::TextBytes;
using zarvik::testing::SealedImage;

const std::uint32_t kDeviceAddress = *ParseInetAddr("192.168.66.1");
const TIpv4Address kHostAddress(*ParseInetAddr("192.168.66.10"));
// Built from kHostAddress. Globals of one file are initialised from top to bottom, so this must
// stay below it.
const TEndpoint kHost{kHostAddress, 1309};
// Same port as kHost, so a test that uses it differs in the address alone.
const TEndpoint kOtherHost{TIpv4Address(*ParseInetAddr("192.168.66.11")), 1309};

class DeviceTest : public ::testing::Test {
 protected:
  // Replaces the device, so each call starts a fresh one in working mode. FSettings, FLog and FNow
  // belong to the fixture and carry over: settings are filled in before the call, and a log entry
  // of an earlier device in the same test can still be found.
  TDevice& Make(TDeviceKind kind, std::string name = {}, TFaults faults = {},
                std::optional<std::pair<std::int32_t, std::int32_t>> gps = {}) {
    // 0x0001 is the value that a decoder in working mode then reports as its state.
    TDeviceConfig config{kind, kDeviceAddress, std::move(name), 0x0001, std::move(faults), gps};
    FDevice = std::make_unique<TDevice>(config, FSettings, FLog);
    return *FDevice;
  }

  // Delivers one datagram at the time in FNow. Without an address it comes from kHost, which is
  // also where the tests then expect the answers.
  std::vector<TOutgoing> Send(const std::vector<std::uint8_t>& datagram, TEndpoint from = kHost) {
    return FDevice->Receive(datagram, from, FNow);
  }

  // Sends the guarded command and the boot text back to back, since another datagram between them
  // would cancel the entry. The answers of the first are dropped; what comes back is the report
  // that the text brings about.
  std::vector<TOutgoing> EnterBoot() {
    Send(FrameBytes(MakeEnterBootFrame(settings::kGuardWord1, settings::kGuardWord2)));
    return Send(TextBytes(ConsoleBootDatagram(settings::kConsoleBootToken)));
  }

  // The one answer a datagram must produce.
  TOutgoing Only(const std::vector<TOutgoing>& answers) {
    // EXPECT, because ASSERT cannot be used in a function that returns a value. With no answer a
    // default TOutgoing comes back, with several the first.
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? TOutgoing{} : answers.front();
  }

  // Erases, then writes `image` block by block; each block must be accepted.
  void WriteImage(const std::vector<std::uint8_t>& image) {
    Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
    std::vector<std::uint8_t> padded = image;
    // One block of spare bytes lets a whole block be read from the offset of a short last one. For
    // 2502 bytes the last offset is 2048, and 2048 + 1024 = 3072 lies within the 3526 bytes of
    // padded.
    padded.resize(image.size() + kBlockDataSize);
    for (std::size_t offset = 0; offset < image.size(); offset += kBlockDataSize) {
      // The true length without the padding: 2502 bytes go out as 1024, 1024 and 454.
      auto length = static_cast<std::uint32_t>(std::min(kBlockDataSize, image.size() - offset));
      TOutgoing answer = Only(
          Send(BlockBytes(static_cast<std::uint32_t>(offset), length, padded.data() + offset)));
      // ASSERT leaves WriteImage, not the test that called it; a refused block shows up there as a
      // shorter image.
      ASSERT_EQ(FrameCommand(answer.Bytes.data()), CMD_BLOCK_RESULT);
      ASSERT_EQ(FrameValue(answer.Bytes.data()), 0) << "block at " << offset;
    }
  }

  // Sends block `number` of `image`, which must hold whole blocks beyond its end.
  std::vector<TOutgoing> SendBlock(const std::vector<std::uint8_t>& padded, std::size_t size,
                                   std::uint32_t number) {
    // size is the length of the image without its padding. Block 3 of 4000 bytes starts at 3072
    // and is 928 bytes long, whatever padded holds after that.
    const std::uint32_t offset = number * kBlockDataSize;
    const auto length =
        static_cast<std::uint32_t>(std::min<std::size_t>(kBlockDataSize, size - offset));
    return Send(BlockBytes(offset, length, padded.data() + offset));
  }

  // Moves the monotonic clock for the next Send; the UTC time stays. Tick is given its own clock
  // and does not look at FNow unless a test passes it.
  void At(std::int64_t milliseconds) { FNow.MonotonicMilliseconds = milliseconds; }

  TSimSettings FSettings;
  testing::TRecordingSink FLog;
  std::unique_ptr<TDevice> FDevice;
  // The UTC part is in microseconds and falls on a whole millisecond. The clock check test needs
  // that: it adds 500 microseconds to get a time that does not.
  TClock FNow{0, 1'700'000'000'000'000};
};

std::uint16_t CommandOf(const TOutgoing& out) {
  return FrameCommand(out.Bytes.data());
}
std::uint16_t ValueOf(const TOutgoing& out) {
  return FrameValue(out.Bytes.data());
}
// Takes all the bytes, so a comparison with a literal also fails on a NUL sent after the text.
std::string TextOf(const TOutgoing& out) {
  return {out.Bytes.begin(), out.Bytes.end()};
}

TEST_F(DeviceTest, DecoderAnswersProbeWithItsStateToTheHostMainPort) {
  Make(TDeviceKind::Decoder);
  TOutgoing answer = Only(Send(TextBytes(kProbeText)));
  EXPECT_EQ(answer.Bytes.size(), kCommandFrameSize);
  EXPECT_EQ(CommandOf(answer), CMD_STATE);
  EXPECT_EQ(ValueOf(answer), 0x0001);
  EXPECT_EQ(answer.To, kHost);
}

// The update mode needs the guarded command and the right boot text right after it.
TEST_F(DeviceTest, DecoderEntersUpdateModeOnlyOnGuardedCommandAndBootText) {
  const auto goodFrame =
      FrameBytes(MakeEnterBootFrame(settings::kGuardWord1, settings::kGuardWord2));
  const auto goodText = TextBytes(ConsoleBootDatagram(settings::kConsoleBootToken));
  // The boot text carries a NUL as its last byte; this copy lacks it and must be refused.
  auto withoutNul = goodText;
  withoutNul.pop_back();
  struct TCase {
    const char* What;
    std::vector<std::vector<std::uint8_t>> Datagrams;
    // Where the boot text comes from; the datagrams before it come from kHost. In the last row the
    // command is right, but the text arrives from another address.
    TEndpoint TextFrom;
    bool Entered;
  };
  // A row gives what arrives before the good boot text. Just one of them enters update mode: the
  // right command, immediately before the text, from the same host.
  const TCase cases[] = {
      {"guard words and token", {goodFrame}, kHost, true},
      {"first guard word wrong",
       {FrameBytes(MakeEnterBootFrame(settings::kGuardWord1 ^ 1, settings::kGuardWord2))},
       kHost,
       false},
      {"second guard word wrong",
       {FrameBytes(MakeEnterBootFrame(settings::kGuardWord1, settings::kGuardWord2 + 1))},
       kHost,
       false},
      {"no command before the text", {}, kHost, false},
      {"another datagram between", {goodFrame, TextBytes(kProbeText)}, kHost, false},
      {"text from another host", {goodFrame}, kOtherHost, false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    Make(TDeviceKind::Decoder);
    for (const auto& datagram : test.Datagrams) {
      Send(datagram);
    }
    Send(goodText, test.TextFrom);
    EXPECT_EQ(FDevice->Mode() == TDeviceMode::Update, test.Entered);
  }
  // The other half: the command is right and the text is wrong, once without its NUL and once with
  // another token.
  for (const auto& text : {withoutNul, TextBytes(ConsoleBootDatagram("zz9999"))}) {
    Make(TDeviceKind::Decoder);
    Send(goodFrame);
    Send(text);
    EXPECT_EQ(FDevice->Mode(), TDeviceMode::Working);
    EXPECT_TRUE(FLog.Has("refused"));
  }
}

TEST_F(DeviceTest, EnteringUpdateModeReportsTheUpdateState) {
  Make(TDeviceKind::Decoder);
  // The device reports on its own as soon as it enters update mode; no probe is sent. The high bit
  // of 0x8000 marks update mode, and the low bits, zero here, count the blocks written.
  TOutgoing state = Only(EnterBoot());
  EXPECT_EQ(CommandOf(state), CMD_STATE);
  EXPECT_EQ(ValueOf(state), 0x8000);
  EXPECT_TRUE(FLog.Has("mode"));
}

TEST_F(DeviceTest, EraseIsAcknowledgedOnlyInUpdateMode) {
  Make(TDeviceKind::Decoder);
  // In working mode the erase gets no answer at all, not a refusal, so a sender sees it as a
  // timeout.
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_ERASE))).empty());
  EnterBoot();
  TOutgoing answer = Only(Send(FrameBytes(MakeCommandFrame(CMD_ERASE))));
  EXPECT_EQ(CommandOf(answer), CMD_ERASE);
  EXPECT_EQ(ValueOf(answer), 0);
  EXPECT_TRUE(FDevice->Image().Erased);
}

TEST_F(DeviceTest, TransferAndRestartKeepTheImageByteForByte) {
  const zarvik::testing::TTemporaryDirectory directory;
  // With this folder set, the image can be read back from a file named after the device's address.
  FSettings.ImageDirectory = directory.Path().string();
  Make(TDeviceKind::Decoder);
  EnterBoot();
  const auto image = SealedImage(2502, 1);  // two full blocks, a short one, a 2-byte tail
  WriteImage(image);
  EXPECT_EQ(FDevice->Image().Image, image);
  EXPECT_EQ(ValueOf(Only(Send(TextBytes(kProbeText)))), 0x8003) << "three blocks written";

  TOutgoing state = Only(Send(FrameBytes(MakeCommandFrame(CMD_RESET))));
  // The reset checks the image and starts it: the high bit is gone from the state, and CrcOk tells
  // that the check passed.
  EXPECT_EQ(ValueOf(state), 0x0001);
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Working);
  EXPECT_TRUE(FDevice->Image().CrcOk);
  std::ifstream file(directory.Path() / "192.168.66.1.bin", std::ios::binary);
  // The empty braces are the end-of-stream iterator, so this reads the whole file.
  std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(stored, image);
}

// After block 0 (1024 bytes) has been written, what the next block gets.
TEST_F(DeviceTest, BlocksMustFollowTheImageEnd) {
  // Two blocks with different bytes, so that a resend of block 0 can be told from other data at
  // the same offset.
  std::vector<std::uint8_t> data(kBlockDataSize, 0x5A);
  std::vector<std::uint8_t> other(kBlockDataSize, 0xA5);
  struct TCase {
    const char* What;
    std::uint32_t Offset;
    std::uint32_t Length;
    const std::vector<std::uint8_t>* Bytes;
    std::uint16_t Value;
    std::size_t ImageSize;
  };
  // Value 0 means accepted, 1 refused. A new block must start where the image ends, at 1024 here.
  // The one exception is an identical repeat of block 0, which gets 0 again while the size stays
  // 1024: that lets a sender whose answer was lost simply send again. The same offset with other
  // bytes is refused.
  const TCase cases[] = {
      {"next block", 1024, 1024, &other, 0, 2048},
      {"last, short block", 1024, 1, &other, 0, 1025},
      {"resend of block 0: answered, not written twice", 0, 1024, &data, 0, 1024},
      {"block 0 again with other data", 0, 1024, &other, 1, 1024},
      {"a gap", 2048, 1024, &other, 1, 1024},
      {"inside the last block", 512, 1024, &other, 1, 1024},
      {"length 0", 1024, 0, &other, 1, 1024},
      {"length over 1024", 1024, 1025, &other, 1, 1024},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    Make(TDeviceKind::Decoder);
    EnterBoot();
    Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
    Send(BlockBytes(0, 1024, data.data()));
    TOutgoing answer = Only(Send(BlockBytes(test.Offset, test.Length, test.Bytes->data())));
    EXPECT_EQ(CommandOf(answer), CMD_BLOCK_RESULT);
    EXPECT_EQ(ValueOf(answer), test.Value);
    EXPECT_EQ(FDevice->Image().Image.size(), test.ImageSize);
  }
}

// A block under 1024 bytes ends the image. After 1000 bytes neither the next byte, 1000, nor the
// next block boundary, 1024, is taken.
TEST_F(DeviceTest, NoBlockFollowsAShortBlock) {
  Make(TDeviceKind::Decoder);
  EnterBoot();
  std::vector<std::uint8_t> data(kBlockDataSize, 1);
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(0, 1000, data.data())))), 0);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(1000, 24, data.data())))), 1);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(1024, 1024, data.data())))), 1);
}

TEST_F(DeviceTest, ImageCannotGrowPastOneMebibyte) {
  Make(TDeviceKind::Decoder);
  EnterBoot();
  // WriteImage expects each block to be accepted, so the limit itself is still allowed; the single
  // byte sent after it is refused.
  WriteImage(std::vector<std::uint8_t>(kMaxImageSize, 7));
  std::vector<std::uint8_t> data(kBlockDataSize, 1);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(kMaxImageSize, 1, data.data())))), 1);
  EXPECT_EQ(FDevice->Image().Image.size(), kMaxImageSize);
}

TEST_F(DeviceTest, BlocksOutsideAnErasedUpdateMode) {
  std::vector<std::uint8_t> data(kBlockDataSize, 1);
  Make(TDeviceKind::Decoder);
  // Two different refusals: silence in working mode, and a block result of 1 in update mode before
  // the erase.
  EXPECT_TRUE(Send(BlockBytes(0, 1024, data.data())).empty()) << "working mode: no answer";
  EnterBoot();
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(0, 1024, data.data())))), 1) << "not erased";
}

TEST_F(DeviceTest, RestartWithABadImageStaysInUpdateMode) {
  Make(TDeviceKind::Decoder);
  EnterBoot();
  auto image = SealedImage(2048, 2);
  // One bit is changed after the image was sealed, so its CRC no longer fits. The blocks are still
  // accepted one by one; the damage is found at the reset.
  image[100] ^= 0x01;
  WriteImage(image);
  TOutgoing state = Only(Send(FrameBytes(MakeCommandFrame(CMD_RESET))));
  // Masked to the high bit, because the low bits hold the count of blocks and are not the point
  // here.
  EXPECT_EQ(ValueOf(state) & 0x8000, 0x8000);
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Update);
  EXPECT_FALSE(FDevice->Image().CrcOk);
  ASSERT_NE(FLog.Last("image"), nullptr);
  EXPECT_EQ(FLog.Last("image")->Field("crc_ok"), "false");
}

// An erased device without blocks has no image to start, so a reset cannot lead it back to working
// mode.
TEST_F(DeviceTest, RestartAfterEraseWithoutBlocksStaysInUpdateMode) {
  Make(TDeviceKind::Decoder);
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  Send(FrameBytes(MakeCommandFrame(CMD_RESET)));
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Update);
}

// The second visit to update mode sends neither an erase nor blocks. The image of the first is
// still there, passes the check again, and the device starts it.
TEST_F(DeviceTest, RestartWithoutEraseKeepsTheOldFirmware) {
  Make(TDeviceKind::Decoder);
  EnterBoot();
  const auto image = SealedImage(1024, 3);
  WriteImage(image);
  Send(FrameBytes(MakeCommandFrame(CMD_RESET)));
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_RESET)));
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Working);
  EXPECT_EQ(FDevice->Image().Image, image);
}

TEST_F(DeviceTest, RefusedBlockFaultRefusesOnlyThatBlock) {
  TFaults faults;
  // Blocks are counted from 0, so 1 is the block at offset 1024.
  faults.RefusedBlocks = {1};
  Make(TDeviceKind::Decoder, {}, faults);
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  std::vector<std::uint8_t> data(kBlockDataSize, 3);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(0, 1024, data.data())))), 0);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(1024, 1024, data.data())))), 1);
  // The fault holds for the resend too, so a sender that tries again does not get past it.
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(1024, 1024, data.data())))), 1);
}

// Unlike a refused block, this one gives the sender nothing to go by: no answer and no change in
// the image, while the device stays in update mode.
TEST_F(DeviceTest, IgnoredBlockIsNeitherWrittenNorAnswered) {
  TFaults faults;
  faults.IgnoredBlocks = {1};
  Make(TDeviceKind::Decoder, {}, faults);
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  std::vector<std::uint8_t> data(kBlockDataSize, 3);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(0, 1024, data.data())))), 0);
  EXPECT_TRUE(Send(BlockBytes(1024, 1024, data.data())).empty());
  EXPECT_TRUE(Send(BlockBytes(1024, 1024, data.data())).empty()) << "nor its resend";
  EXPECT_EQ(FDevice->Image().Image.size(), 1024u);
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Update);
}

TEST_F(DeviceTest, RestartAtBlockLeavesUpdateModeWithoutAnAnswer) {
  TFaults faults;
  faults.RestartAtBlock = 1;
  Make(TDeviceKind::Decoder, {}, faults);
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  std::vector<std::uint8_t> data(kBlockDataSize, 3);
  EXPECT_EQ(ValueOf(Only(Send(BlockBytes(0, 1024, data.data())))), 0);
  // The block makes the device leave update mode, and the one datagram it sends is its state. A
  // sender waiting for a block result has to recognise the lost session by that.
  const TOutgoing state = Only(Send(BlockBytes(1024, 1024, data.data())));
  EXPECT_EQ(CommandOf(state), CMD_STATE) << "a working-mode report, no block result";
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Working);
}

TEST_F(DeviceTest, GpsCalibrationIsAnsweredLaterWithTheConfiguredNumbers) {
  // Make gets no pair of numbers for the device here, so those of the settings are used.
  FSettings.GpsFirst = 125;
  FSettings.GpsSecond = -40;
  Make(TDeviceKind::Decoder);
  TOutgoing answer = Only(Send(TextBytes(GpsCalibStartDatagram())));
  EXPECT_EQ(TextOf(answer), "GPSCALIB:125,-40");
  // The answer is handed back at once, with its delay as a number; holding it back is the business
  // of whoever sends it.
  EXPECT_EQ(answer.DelayMilliseconds, FSettings.GpsDelayMilliseconds);
  EXPECT_EQ(answer.To, kHost);
  EXPECT_TRUE(Send(TextBytes(kGpsCalibStartText)).empty()) << "without its NUL";
}

// Until a datagram arrives the device has nobody to report to. The probe makes kHost known, and
// the interval then runs from report to report: one at 1000 ms, none at 1999, the next at 2000.
TEST_F(DeviceTest, DecoderReportsItsStateToTheHostItHeardEveryInterval) {
  FSettings.StateIntervalMilliseconds = 1000;
  Make(TDeviceKind::Decoder);
  EXPECT_TRUE(FDevice->Tick({0, 0}).empty()) << "no host known yet";
  Send(TextBytes(kProbeText));
  TOutgoing state = Only(FDevice->Tick({1000, 0}));
  EXPECT_EQ(CommandOf(state), CMD_STATE);
  EXPECT_EQ(state.To, kHost);
  EXPECT_TRUE(FDevice->Tick({1999, 0}).empty());
  EXPECT_EQ(FDevice->Tick({2000, 0}).size(), 1u);
}

// One check gives two datagrams to two ports of the same host: the name to the port the check came
// from, the state to the auxiliary port. Their order is part of the test.
TEST_F(DeviceTest, ScoreboardAnswersCheckWithTextAndAuxiliaryFrame) {
  Make(TDeviceKind::Scoreboard, "Finish");
  auto answers = Send(TextBytes(kScoreboardCheckText));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(TextOf(answers[0]), "SCOREBOARD:Finish");
  EXPECT_EQ(answers[0].To, kHost);
  EXPECT_EQ(CommandOf(answers[1]), CMD_STATE);
  EXPECT_EQ(answers[1].To, (TEndpoint{kHostAddress, FSettings.HostAuxPort}));
}

TEST_F(DeviceTest, ScoreboardBootTexts) {
  const std::string token = settings::kScoreboardBootToken;
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Text;
    bool Entered;
  };
  // A scoreboard needs a single text and no guarded command before it. An empty name addresses
  // whichever scoreboard hears it, another must be its own; the console's boot text has no effect.
  const TCase cases[] = {
      {"without a name", TextBytes(*ScoreboardBootDatagram("", token)), true},
      {"with its name", TextBytes(*ScoreboardBootDatagram("Finish", token)), true},
      {"with another name", TextBytes(*ScoreboardBootDatagram("Start", token)), false},
      {"wrong token", TextBytes(*ScoreboardBootDatagram("", "zz0000")), false},
      {"console boot text", TextBytes(ConsoleBootDatagram(settings::kConsoleBootToken)), false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    Make(TDeviceKind::Scoreboard, "Finish");
    Send(test.Text);
    EXPECT_EQ(FDevice->Mode() == TDeviceMode::Update, test.Entered);
  }
}

TEST_F(DeviceTest, ScoreboardInUpdateModeAnswersOnTheAuxiliaryPort) {
  Make(TDeviceKind::Scoreboard);
  const auto boot = TextBytes(*ScoreboardBootDatagram("", settings::kScoreboardBootToken));
  Send(boot);
  Send(boot);  // unicast and broadcast copies: the second changes nothing
  // After the repeated boot text the erase must still be acknowledged as usual, though on the
  // auxiliary port and not the one it came from.
  TOutgoing answer = Only(Send(FrameBytes(MakeCommandFrame(CMD_ERASE))));
  EXPECT_EQ(CommandOf(answer), CMD_ERASE);
  EXPECT_EQ(answer.To.Port, FSettings.HostAuxPort);
  EXPECT_TRUE(FLog.Has("already-in-update-mode"));
}

TEST_F(DeviceTest, RepeaterAnswersProbeWithItsText) {
  Make(TDeviceKind::Repeater);
  TOutgoing answer = Only(Send(TextBytes(kProbeText)));
  EXPECT_EQ(TextOf(answer), "RETRANSLATORSTATE:OK");
  // A command frame means nothing to a repeater: no answer, not even a refusal.
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_RESET))).empty());
}

TEST_F(DeviceTest, ConsoleAsksForTheTimeAndAnnouncesItself) {
  // The console speaks first, so it cannot learn the host from a datagram as the decoder does; the
  // address has to be in the settings.
  FSettings.Host = kHostAddress;
  Make(TDeviceKind::Console);
  // The very first tick brings the request. The one record does two things: it asks for the time
  // and says that a console is there.
  TOutgoing request = Only(FDevice->Tick(FNow));
  ASSERT_EQ(request.Bytes.size(), kClockRecordSize);
  EXPECT_TRUE(IsAcceptedClockRecord(request.Bytes.data()));
  EXPECT_TRUE(ClockRecordAnnouncesConsole(request.Bytes.data()));
  EXPECT_TRUE(ClockRecordWantsAnswer(request.Bytes.data()));
  EXPECT_EQ(request.To, kHost);
}

// The console's check of the updater's answer.
TEST_F(DeviceTest, ConsoleChecksTheAnsweredTime) {
  struct TCase {
    const char* What;
    std::int64_t OffsetMicroseconds;
    const char* Ok;
  };
  // The offset is added to the device's own time. 1.5 s early passes and 2.001 s late does not, so
  // the limit lies between them. The last row is just half a millisecond off, well inside that
  // limit, and fails for a different reason: it is no whole number of milliseconds.
  const TCase cases[] = {
      {"exact", 0, "true"},
      {"within tolerance", -1'500'000, "true"},
      {"too late", 2'001'000, "false"},
      {"not whole milliseconds", 500, "false"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    Make(TDeviceKind::Console);
    ClockRecord answer = MakeClockAnswerBody(static_cast<std::uint64_t>(
        static_cast<std::int64_t>(FNow.UtcMicroseconds) + test.OffsetMicroseconds));
    // Sealing comes after the time has been filled in, as the last step before the record is sent.
    SealClockRecord(answer);
    // The console sends nothing back whether it accepts the time or not, so the log is where the
    // outcome can be seen. Last finds the newest entry, which is this row's.
    EXPECT_TRUE(Send({answer.begin(), answer.end()}).empty());
    ASSERT_NE(FLog.Last("clock-check"), nullptr);
    EXPECT_EQ(FLog.Last("clock-check")->Field("ok"), test.Ok);
  }
}

TEST_F(DeviceTest, QuietDeviceReportsItsStateOnlyInAnswerToAProbe) {
  TFaults faults;
  faults.Quiet = true;
  Make(TDeviceKind::Decoder, {}, faults);
  EXPECT_EQ(ValueOf(Only(Send(TextBytes(kProbeText)))), 0x0001);
  // The same device that has just answered a probe sends no periodic report, although it now knows
  // a host.
  for (std::int64_t milliseconds : {0, 1000, 5000}) {
    EXPECT_TRUE(FDevice->Tick({milliseconds, 0}).empty()) << "at " << milliseconds << " ms";
  }
  // EnterBoot normally brings a state report, and so does the reset further down. Both are missing
  // here, so a tool has to probe to learn that the mode changed.
  EXPECT_TRUE(EnterBoot().empty()) << "no report on entering update mode";
  EXPECT_EQ(ValueOf(Only(Send(TextBytes(kProbeText)))), 0x8000);
  WriteImage(SealedImage(1024, 4));
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_RESET))).empty()) << "none after the restart";
  EXPECT_EQ(FDevice->Mode(), TDeviceMode::Working);

  // For a scoreboard the state that goes with its name is an answer to a check and not a report,
  // so it is still sent.
  Make(TDeviceKind::Scoreboard, "Finish", faults);
  EXPECT_EQ(Send(TextBytes(kScoreboardCheckText)).size(), 2u) << "its name and its state";
  EXPECT_TRUE(FDevice->Tick({1000, 0}).empty());
}

// Old reports come late, probed or not, quiet or not; the update mode's at once.
TEST_F(DeviceTest, WorkingModeStateIsHeldBackAlsoInAnswerToAProbe) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "reporting");
    TFaults faults;
    faults.Quiet = quiet;
    faults.HoldWorkingMilliseconds = 3500;
    Make(TDeviceKind::Decoder, {}, faults);
    EXPECT_EQ(Only(Send(TextBytes(kProbeText))).DelayMilliseconds, 3500u);
    // The periodic report depends on the quiet fault, the delay of the probe's answer does not:
    // both rounds expect 3500 ms above.
    EXPECT_EQ(FDevice->Tick({0, 0}).size(), quiet ? 0u : 1u);
    EnterBoot();
    const TOutgoing state = Only(Send(TextBytes(kProbeText)));
    EXPECT_EQ(ValueOf(state), 0x8000);
    // The delay applies to working mode alone. A held old state can thus arrive after this one, a
    // case that a tool must not take for a return to working mode.
    EXPECT_EQ(state.DelayMilliseconds, 0u);
  }
}

TEST_F(DeviceTest, SlowBlockAnswersLateAndHandlesWhatCameMeanwhileAfterIt) {
  TFaults faults;
  // Block 1 reaches the device at 100 ms, so it is busy until 2100 ms. The times further down are
  // all measured against that.
  faults.SlowBlocks = {1};
  faults.SlowMilliseconds = 2000;
  Make(TDeviceKind::Decoder, {}, faults);
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  std::vector<std::uint8_t> image(4 * kBlockDataSize, 7);
  EXPECT_EQ(Only(SendBlock(image, image.size(), 0)).DelayMilliseconds, 0u);
  At(100);
  const TOutgoing slow = Only(SendBlock(image, image.size(), 1));
  // The block is written and its answer made at once; the 2000 ms are a note on the answer. For
  // the device itself the busy time starts here.
  EXPECT_EQ(ValueOf(slow), 0);
  EXPECT_EQ(slow.DelayMilliseconds, 2000u);
  ASSERT_NE(FLog.Last("slow-block"), nullptr);
  EXPECT_EQ(FLog.Last("slow-block")->Field("offset"), "1024");

  At(1100);
  EXPECT_TRUE(SendBlock(image, image.size(), 1).empty()) << "the resend waits";
  EXPECT_TRUE(Send(TextBytes(kProbeText)).empty()) << "so does the probe";
  EXPECT_TRUE(FLog.Has("deferred"));
  EXPECT_TRUE(FDevice->Tick({2099, 0}).empty()) << "no report while busy either";
  // The next tick is due exactly when the busy time ends: 100 + 2000.
  EXPECT_EQ(FDevice->NextTickMilliseconds(), 2100);
  // What was put off is handled in order of arrival, and the periodic report comes last. The
  // resend finds its block already written, so it is answered as a repeat without a new delay.
  // 0x8002 shows two blocks, not three: the repeat was not counted.
  const std::vector<TOutgoing> later = FDevice->Tick({2100, 0});
  ASSERT_EQ(later.size(), 3u) << "the resend's answer, the probe's, the report that fell due";
  EXPECT_EQ(CommandOf(later[0]), CMD_BLOCK_RESULT);
  EXPECT_EQ(ValueOf(later[0]), 0);
  EXPECT_EQ(later[0].DelayMilliseconds, 0u);
  EXPECT_TRUE(FLog.Has("block-repeated"));
  EXPECT_EQ(ValueOf(later[1]), 0x8002);
  EXPECT_EQ(ValueOf(later[2]), 0x8002);

  At(2200);
  // A second erase starts the transfer anew. The fault was used up by the first write, so block 1
  // is now answered without delay.
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  SendBlock(image, image.size(), 0);
  EXPECT_EQ(Only(SendBlock(image, image.size(), 1)).DelayMilliseconds, 0u)
      << "only the first write of block 1 is slow";
}

TEST_F(DeviceTest, SlowEveryBlockDelaysEachNewBlockButNotARepeat) {
  // With 0 there are no periodic reports, so the count of answers at the end covers just what the
  // test sent.
  FSettings.StateIntervalMilliseconds = 0;
  TFaults faults;
  faults.SlowEveryBlock = true;
  faults.SlowMilliseconds = 500;
  Make(TDeviceKind::Decoder, {}, faults);
  EnterBoot();
  Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
  std::vector<std::uint8_t> image(4 * kBlockDataSize, 9);
  for (std::uint32_t number = 0; number < 3; ++number) {
    // One second between blocks is more than the 500 ms each one takes, so none of them arrives
    // while the device is busy.
    At(number * 1000);
    EXPECT_EQ(Only(SendBlock(image, image.size(), number)).DelayMilliseconds, 500u) << number;
  }
  // Block 2 came at 2000 ms and keeps the device busy until 2500, so this resend is put off. No
  // tick follows; the probe at 2600 is what sets it going.
  At(2100);
  EXPECT_TRUE(SendBlock(image, image.size(), 2).empty());
  At(2600);
  // Past the busy time before any tick: what waited is handled first.
  const std::vector<TOutgoing> answers = Send(TextBytes(kProbeText));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(CommandOf(answers[0]), CMD_BLOCK_RESULT);
  EXPECT_EQ(answers[0].DelayMilliseconds, 0u) << "a repeat is no new write";
  // Three blocks after four block datagrams, since the repeat of block 2 added nothing.
  EXPECT_EQ(ValueOf(answers[1]), 0x8003);
}

// The reboot on block 2 of four, with the flash kept or wiped.
TEST_F(DeviceTest, RebootAtBlockComesBackInUpdateModeWhereTheFlashLeftOff) {
  for (bool wipes : {false, true}) {
    SCOPED_TRACE(wipes ? "wiped" : "kept");
    FSettings.StateIntervalMilliseconds = 0;
    // The reboot happens at 100 ms, so the device is deaf until 1100: it ignores a probe at 1099
    // and is back at the tick of 1100.
    FSettings.BootMilliseconds = 1000;
    TFaults faults;
    faults.RebootAtBlock = 2;
    faults.RebootWipes = wipes;
    Make(TDeviceKind::Decoder, {}, faults);
    FDevice->Tick(FNow);  // as the simulator ticks at its start: no reports from then on
    EnterBoot();
    Send(FrameBytes(MakeCommandFrame(CMD_ERASE)));
    // 4000 bytes make four blocks, the last of 928 bytes, so two more blocks are to come after the
    // reboot.
    const std::vector<std::uint8_t> image = SealedImage(4000, 5);
    std::vector<std::uint8_t> padded = image;
    padded.resize(image.size() + kBlockDataSize);
    SendBlock(padded, image.size(), 0);
    SendBlock(padded, image.size(), 1);

    At(100);
    // Block 2 sets off the reboot and is not written. The sender gets a state with the high bit
    // clear, though the device comes back in update mode.
    const TOutgoing state = Only(SendBlock(padded, image.size(), 2));
    EXPECT_EQ(CommandOf(state), CMD_STATE) << "a working-mode report, no block result";
    EXPECT_EQ(ValueOf(state), 0x0001);
    ASSERT_NE(FLog.Last("reboot"), nullptr);
    EXPECT_EQ(FLog.Last("reboot")->Field("wiped"), wipes ? "true" : "false");
    At(1099);
    EXPECT_TRUE(Send(TextBytes(kProbeText)).empty()) << "deaf while it boots";
    EXPECT_TRUE(FLog.Has("booting"));
    EXPECT_EQ(FDevice->NextTickMilliseconds(), 1100);
    EXPECT_TRUE(FDevice->Tick({1100, 0}).empty());
    ASSERT_NE(FLog.Last("booted"), nullptr);
    EXPECT_EQ(FLog.Last("booted")->Field("mode"), "\"update\"");

    At(1200);
    // Block 2 is accepted at its old offset in both rounds: the device goes on from where it
    // stopped, and a wipe does not set the position back to 0.
    EXPECT_EQ(ValueOf(Only(SendBlock(padded, image.size(), 2))), 0) << "block 2 again, taken";
    EXPECT_EQ(ValueOf(Only(SendBlock(padded, image.size(), 3))), 0);
    std::vector<std::uint8_t> expected = image;
    if (wipes) {
      // The wipe hits what was written before the reboot, blocks 0 and 1, which now read 0xFF.
      // Blocks 2 and 3 came afterwards and are intact, so the image has its full length and still
      // fails at the reset.
      std::fill_n(expected.begin(), 2 * kBlockDataSize, std::uint8_t{0xFF});
    }
    EXPECT_EQ(FDevice->Image().Image, expected);
    Send(FrameBytes(MakeCommandFrame(CMD_RESET)));
    EXPECT_EQ(FDevice->Mode(), wipes ? TDeviceMode::Update : TDeviceMode::Working)
        << "a wiped flash fails the CRC check";
  }
}

// Tried in both modes. The device answers nothing and changes nothing, and the probe shows that it
// kept its update mode and its two blocks.
TEST_F(DeviceTest, IgnoredResetLeavesTheDeviceWhereItIs) {
  TFaults faults;
  faults.IgnoreReset = true;
  Make(TDeviceKind::Decoder, {}, faults);
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_RESET))).empty());
  ASSERT_NE(FLog.Last("reset-ignored"), nullptr);
  EXPECT_EQ(FLog.Last("reset-ignored")->Field("mode"), "\"working\"");
  EnterBoot();
  WriteImage(SealedImage(2048, 6));
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_RESET))).empty());
  EXPECT_EQ(FLog.Last("reset-ignored")->Field("mode"), "\"update\"");
  EXPECT_EQ(ValueOf(Only(Send(TextBytes(kProbeText)))), 0x8002) << "still answering, no boot";
  EXPECT_FALSE(FLog.Has("restart"));
}

// Each named datagram is lost once, its first time; the same one again, and
// every other, goes through as without the fault.
TEST_F(DeviceTest, LoseFirstCommandAndAnswerLoseOneDatagramEach) {
  // The guarded command and the boot text are needed together, so the loss of either one leaves
  // the device in working mode. The second EnterBoot sends both again and succeeds, because the
  // loss is used up.
  for (const char* request : {"CMD_ENTER_BOOT", "boot-text"}) {
    SCOPED_TRACE(request);
    TFaults faults;
    faults.LostFirstArrivals = {request};
    Make(TDeviceKind::Decoder, {}, faults);
    EXPECT_TRUE(EnterBoot().empty());
    EXPECT_EQ(FDevice->Mode(), TDeviceMode::Working);
    // The fields of the log hold JSON values, so a string is compared with its quotes.
    EXPECT_EQ(FLog.Last("lost")->Field("command"), '"' + std::string(request) + '"');
    EXPECT_EQ(ValueOf(Only(EnterBoot())), 0x8000) << "asked again";
  }

  TFaults faults;
  // CMD_ERASE is in both lists, so it takes three attempts: the first does not arrive, the second
  // erases but its answer is lost, the third is answered. Image().Erased tells the first two
  // apart, which look the same to the sender.
  faults.LostFirstArrivals = {"CMD_ERASE"};
  faults.LostFirstAnswers = {"CMD_ERASE", "CMD_BLOCK_RESULT"};
  Make(TDeviceKind::Decoder, {}, faults);
  EnterBoot();
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_ERASE))).empty());
  EXPECT_FALSE(FDevice->Image().Erased) << "the erase was lost";
  EXPECT_TRUE(Send(FrameBytes(MakeCommandFrame(CMD_ERASE))).empty());
  EXPECT_TRUE(FDevice->Image().Erased) << "erased, its acknowledgement lost";
  EXPECT_EQ(FLog.Last("lost")->Field("answer"), "\"CMD_ERASE\"");
  EXPECT_EQ(CommandOf(Only(Send(FrameBytes(MakeCommandFrame(CMD_ERASE))))), CMD_ERASE);

  const auto image = SealedImage(2048, 7);
  std::vector<std::uint8_t> padded = image;
  padded.resize(image.size() + kBlockDataSize);
  // Silence here does not mean that the block is missing: it is in the image, and the resend is
  // taken as a repeat. Block 1 is answered at its first attempt, since one block result has
  // already been lost.
  EXPECT_TRUE(SendBlock(padded, image.size(), 0).empty()) << "written, its answer lost";
  EXPECT_EQ(FLog.Last("lost")->Field("answer"), "\"CMD_BLOCK_RESULT\"");
  EXPECT_EQ(ValueOf(Only(SendBlock(padded, image.size(), 0))), 0) << "the resend is answered";
  EXPECT_EQ(ValueOf(Only(SendBlock(padded, image.size(), 1))), 0);
  EXPECT_EQ(FDevice->Image().Image, image);
  EXPECT_EQ(ValueOf(Only(Send(FrameBytes(MakeCommandFrame(CMD_RESET))))), 0x0001);
}

TEST_F(DeviceTest, DecoderSendsItsOwnGpsNumbersAskedAndUnasked) {
  TFaults faults;
  faults.GpsUnaskedMilliseconds = 50;
  // This pair belongs to the device and is sent in place of the numbers in the settings.
  Make(TDeviceKind::Decoder, {}, faults, std::pair{3, -4});
  EXPECT_EQ(TextOf(Only(Send(TextBytes(GpsCalibStartDatagram())))), "GPSCALIB:3,-4");
  // Stands for a calibration that this decoder overhears. With the fault set, it sends its numbers
  // to the host that asked, 50 ms later, though it was not asked itself.
  const TOutgoing unasked = Only(FDevice->HearGpsCalibrationElsewhere(kOtherHost, FNow));
  EXPECT_EQ(TextOf(unasked), "GPSCALIB:3,-4");
  EXPECT_EQ(unasked.DelayMilliseconds, 50u);
  EXPECT_EQ(unasked.To, kOtherHost);
  EXPECT_TRUE(FLog.Has("gps-unasked"));

  Make(TDeviceKind::Decoder);
  EXPECT_TRUE(FDevice->HearGpsCalibrationElsewhere(kHost, FNow).empty()) << "without the fault";
  // The same fault has no effect on a scoreboard, so both conditions are needed: a decoder and the
  // fault.
  Make(TDeviceKind::Scoreboard, {}, faults);
  EXPECT_TRUE(FDevice->HearGpsCalibrationElsewhere(kHost, FNow).empty()) << "only decoders";
}

}  // namespace
}  // namespace zarvik::devsim
