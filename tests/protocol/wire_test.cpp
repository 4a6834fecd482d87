/*
 * Pins the protocol's byte layouts: little-endian integers, the 20-byte command frame, the packed
 * report word, the image block frame and the clock record. Expected bytes are mostly written out
 * as literals, so a writer and a reader that share the same mistake still fail. The tables put
 * accepted and refused input side by side, each case differing in the one property it is about.
 * The clock tests build their input through RecordWith, which seals a record after its bytes are
 * set, so a refusal there comes from the field under test and not from a stale checksum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "zarvik/protocol/wire.h"

namespace zarvik {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The vector keeps the array's full length, so a comparison with the expected bytes also fails
// when the frame has another size.
template <std::size_t N>
TBytes ToBytes(const std::array<std::uint8_t, N>& array) {
  return TBytes(array.begin(), array.end());
}

TEST(LittleEndian, LeastSignificantByteFirst) {
  std::uint8_t bytes[8] = {};
  WriteLe16(bytes, 0x1234);
  EXPECT_EQ(TBytes(bytes, bytes + 2), (TBytes{0x34, 0x12}));
  WriteLe32(bytes, 0x12345678u);
  EXPECT_EQ(TBytes(bytes, bytes + 4), (TBytes{0x78, 0x56, 0x34, 0x12}));
  WriteLe64(bytes, 0x0102030405060708ull);
  EXPECT_EQ(TBytes(bytes, bytes + 8), (TBytes{8, 7, 6, 5, 4, 3, 2, 1}));
  // The narrower reads take the low end of the same eight bytes: 08 07 gives 0x0708 and 08 07 06
  // 05 gives 0x05060708.
  EXPECT_EQ(ReadLe16(bytes), 0x0708);
  EXPECT_EQ(ReadLe32(bytes), 0x05060708u);
  EXPECT_EQ(ReadLe64(bytes), 0x0102030405060708ull);
}

// Each byte of the value has its top bit set. A reader that shifted bytes as signed ints would
// spread that bit upwards and spoil the higher half.
TEST(LittleEndian, HighBitsSurviveTheRoundTrip) {
  std::uint8_t bytes[8] = {};
  WriteLe64(bytes, 0xF0E0D0C0B0A09080ull);
  EXPECT_EQ(ReadLe64(bytes), 0xF0E0D0C0B0A09080ull);
  // Bytes 4-7 hold C0 D0 E0 F0, the upper half of the value, and bytes 6-7 hold E0 F0.
  EXPECT_EQ(ReadLe32(bytes + 4), 0xF0E0D0C0u);
  EXPECT_EQ(ReadLe16(bytes + 6), 0xF0E0);
}

// Bytes 0-1 and 18-19 are fixed markers, bytes 2-3 the command and bytes 16-17 the value, both low
// byte first, so 0x1234 goes out as 34 12. A command made without a value carries zero there. The
// enter-boot frame puts its two arguments at bytes 6-9 and 10-13 and leaves 4-5 and 14-15 zero.
TEST(CommandFrame, LayoutOfTheUpdatersCommands) {
  const struct {
    const char* Name;
    CommandFrame Frame;
    TBytes Expected;
  } cases[] = {
      {"erase",
       MakeCommandFrame(CMD_ERASE),
       {0xAA, 0x55, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDE, 0xAD}},
      {"reset",
       MakeCommandFrame(CMD_RESET),
       {0xAA, 0x55, 0x82, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDE, 0xAD}},
      {"state with value",
       MakeCommandFrame(CMD_STATE, 0x1234),
       {0xAA, 0x55, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0xDE, 0xAD}},
      {"enter boot",
       MakeEnterBootFrame(0x44332211u, 0x88776655u),
       {0xAA, 0x55, 0x7F, 0x00, 0, 0, 0x11, 0x22, 0x33, 0x44,
        0x55, 0x66, 0x77, 0x88, 0, 0, 0x00, 0x00, 0xDE, 0xAD}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ToBytes(testCase.Frame), testCase.Expected) << testCase.Name;
  }
}

// The nines in bytes 4-15 show that neither the markers, the command nor the value is read from
// there.
TEST(CommandFrame, ReadsCommandValueAndMarkers) {
  const std::uint8_t frame[20] = {0xAA, 0x55, 0x81, 0x00, 9, 9, 9,    9,    9,    9,
                                  9,    9,    9,    9,    9, 9, 0x01, 0x00, 0xDE, 0xAD};
  EXPECT_TRUE(HasCommandFrameMarkers(frame));
  EXPECT_EQ(FrameCommand(frame), CMD_BLOCK_RESULT);
  EXPECT_EQ(FrameValue(frame), 1);

  std::uint8_t broken[20];
  for (std::size_t markerByte : {0u, 1u, 18u, 19u}) {
    // Starts from the intact frame in each round, so exactly one marker byte is wrong and a check
    // that skipped any of the four would show.
    std::copy(frame, frame + 20, broken);
    broken[markerByte] ^= 0xFF;
    EXPECT_FALSE(HasCommandFrameMarkers(broken)) << "marker byte " << markerByte;
  }
}

// The kind sits in bits 16 and up, the value in the low 16 bits: command 0x81 with value 1 becomes
// 0x00810001. A state frame is the exception, as its kind is 0 and not its command code 4.
TEST(Report, WParamPacksKindAboveValue) {
  const struct {
    TBytes Frame;
    std::optional<std::uint32_t> Expected;
  } cases[] = {
      // CMD_STATE: kind 0, the StateWord in the low word.
      {{0xAA, 0x55, 0x04, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x34, 0x12, 0xDE, 0xAD},
       0x00001234u},
      // CMD_ERASE acknowledgement: kind 0x80 whatever bytes 4-15 hold.
      {{0xAA, 0x55, 0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0xDE, 0xAD},
       0x00800005u},
      // CMD_BLOCK_RESULT written / refused.
      {{0xAA, 0x55, 0x81, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDE, 0xAD},
       0x00810000u},
      {{0xAA, 0x55, 0x81, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0xDE, 0xAD},
       0x00810001u},
      // The updater's own commands and unknown codes give no report.
      {{0xAA, 0x55, 0x7F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDE, 0xAD},
       std::nullopt},
      {{0xAA, 0x55, 0x82, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDE, 0xAD},
       std::nullopt},
      // The high byte of the command counts: 0x0104 is not CMD_STATE.
      {{0xAA, 0x55, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDE, 0xAD},
       std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ReportForFrame(testCase.Frame.data()), testCase.Expected);
  }
}

TEST(Report, KindAndValueComeBackOut) {
  // The largest value fills the low word completely without running over into the kind.
  const std::uint32_t wparam = MakeReportWParam(REPORT_BLOCK_RESULT, 0xFFFF);
  EXPECT_EQ(wparam, 0x0081FFFFu);
  EXPECT_EQ(ReportKind(wparam), REPORT_BLOCK_RESULT);
  EXPECT_EQ(ReportValue(wparam), 0xFFFF);
  // A value with its top bit set must leave the kind untouched, which sign extension would not.
  EXPECT_EQ(ReportKind(MakeReportWParam(REPORT_STATE, 0xAB54)), REPORT_STATE);
}

TEST(BlockFrame, BlocksOfA2500ByteImage) {
  // The buffer is three whole blocks long although the image has 2500 bytes, because
  // FillBlockFrame reads a full block even for the short last one. The 0xEE filler behind the
  // image makes those extra bytes recognisable.
  std::vector<std::uint8_t> image(3 * kBlockDataSize, 0xEE);
  std::iota(image.begin(), image.begin() + 2500, std::uint8_t{0});
  const struct {
    std::uint32_t Offset;
    // 2500 - 2 * 1024 leaves 452 for the last block.
    std::uint32_t Length;
  } blocks[] = {{0, 1024}, {1024, 1024}, {2048, 452}};
  for (const auto& block : blocks) {
    BlockFrame frame{};
    FillBlockFrame(frame, block.Offset, block.Length, image.data() + block.Offset);
    // 2 marker bytes, 4 of offset, 4 of length, 1024 of data and 2 closing bytes.
    EXPECT_EQ(frame.size(), 1036u);
    EXPECT_EQ(TBytes(frame.begin(), frame.begin() + 2), (TBytes{0xAA, 0x54}));
    EXPECT_EQ(ReadLe32(&frame[2]), block.Offset);
    EXPECT_EQ(ReadLe32(&frame[6]), block.Length);
    // All 1024 bytes go out, also those behind a short block's length.
    EXPECT_TRUE(std::equal(frame.begin() + 10, frame.begin() + 1034, image.begin() + block.Offset));
    EXPECT_EQ(TBytes(frame.end() - 2, frame.end()), (TBytes{0xDE, 0xAD}));
  }
}

// Builds a clock record from index and value pairs over zeros. The pairs are applied after the
// marker and before the checksum, so whatever they set is covered by byte 25. Changing a byte of
// the result afterwards breaks the sum.
ClockRecord RecordWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  ClockRecord record{};
  record[0] = 0x54;
  record[1] = 0xAB;
  for (const auto& [index, value] : bytes) {
    record[index] = value;
  }
  record[25] = ClockRecordChecksum(record.data());
  return record;
}

TEST(ClockRecord, ChecksumMakesTheSumZero) {
  ClockRecord markerOnly{};
  markerOnly[0] = 0x54;
  markerOnly[1] = 0xAB;
  // 0x54 + 0xAB is 0xFF, so 1 is missing to reach 0x100.
  EXPECT_EQ(ClockRecordChecksum(markerOnly.data()), 0x01);

  // The bytes add up to 857, which is 89 modulo 256; the checksum 167 brings the sum to 1024.
  const ClockRecord busy = RecordWith({{2, 0xFF}, {7, 0x80}, {14, 0x99}, {24, 0x42}});
  unsigned sum = 0;
  for (std::uint8_t byte : busy) {
    sum += byte;
  }
  EXPECT_EQ(sum % 256, 0u);
}

TEST(ClockRecord, AcceptedOnlyWithMarkerSumAndZeroBytes4And5) {
  ClockRecord badSum = RecordWith({});
  badSum[25] ^= 1;
  ClockRecord wrongMarker = RecordWith({});
  // 0x55 + 0xAA is 0xFF as well, so the checksum still fits and only the marker can cause the
  // refusal.
  wrongMarker[0] = 0x55;
  wrongMarker[1] = 0xAA;  // same byte sum as 54 AB
  const struct {
    const char* Name;
    ClockRecord Record;
    bool Accepted;
  } cases[] = {
      {"marker only", RecordWith({}), true},
      {"unread bytes set", RecordWith({{2, 7}, {3, 9}, {10, 0xFF}, {24, 1}}), true},
      {"bytes 4-5 = 01 00", RecordWith({{4, 1}}), false},
      {"bytes 4-5 = 00 01", RecordWith({{5, 1}}), false},
      {"checksum off by one", badSum, false},
      {"other marker, same sum", wrongMarker, false},
      // The updater's own answer must never read as a device's record.
      {"own answer",
       [] {
         // The answer carries 1 in byte 4, which is what gets it refused although its marker and
         // checksum are right.
         ClockRecord answer = MakeClockAnswerBody(1'700'000'000'000'000ull);
         SealClockRecord(answer);
         return answer;
       }(),
       false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(IsAcceptedClockRecord(testCase.Record.data()), testCase.Accepted) << testCase.Name;
  }
}

// Byte 6 announces the console only when it is 0, and byte 23 asks for an answer only when its bit
// 0 is clear. The cases combine both ways, so neither byte may influence the other's result.
TEST(ClockRecord, Byte6AndByte23DecideReportAndAnswer) {
  const struct {
    std::uint8_t Byte6;
    std::uint8_t Byte23;
    bool Console;
    bool Answer;
  } cases[] = {
      {0, 0x00, true, true},      {0, 0x01, true, false},
      {1, 0x00, false, true},     {0xFF, 0xFE, false, true},  // only bit 0 of byte 23 counts
      {0x80, 0xFF, false, false},
  };
  for (const auto& testCase : cases) {
    const ClockRecord record = RecordWith({{6, testCase.Byte6}, {23, testCase.Byte23}});
    EXPECT_EQ(ClockRecordAnnouncesConsole(record.data()), testCase.Console);
    EXPECT_EQ(ClockRecordWantsAnswer(record.data()), testCase.Answer);
  }
}

TEST(ClockRecord, AnswerLayout) {
  ClockRecord answer = MakeClockAnswerBody(0x0102030405060708ull);
  SealClockRecord(answer);
  // Bytes 7-14 are the 64-bit argument, low byte first.
  const TBytes expectedHead = {0x54, 0xAB, 0x00, 0x00, 0x01, 0x00, 0x01, 0x08,
                               0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(TBytes(answer.begin(), answer.begin() + 15), expectedHead);
  EXPECT_TRUE(std::all_of(answer.begin() + 15, answer.begin() + 25,
                          [](std::uint8_t byte) { return byte == 0; }));
  unsigned sum = 0;
  for (std::uint8_t byte : answer) {
    sum += byte;
  }
  EXPECT_EQ(sum % 256, 0u);
}

// Sealing has to come last when an answer is built: it sets bytes 0-3 itself, and anything stored
// there before is lost.
TEST(ClockRecord, SealOverwritesMarkerAndBytes2And3) {
  ClockRecord answer = MakeClockAnswerBody(0);
  answer[0] = answer[1] = answer[2] = answer[3] = 0x77;
  SealClockRecord(answer);
  EXPECT_EQ(TBytes(answer.begin(), answer.begin() + 4), (TBytes{0x54, 0xAB, 0, 0}));
}

}  // namespace
}  // namespace zarvik
