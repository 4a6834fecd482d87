/*
 * Pins down the exact JSON that the simulator's log writes. Described opens a "send" record, lets
 * DescribeDatagram add the fields it reads from the bytes, and returns the finished line. The
 * table compares whole strings, so a renamed, extra or reordered field fails it as surely as a
 * wrong value. The second test adds a field to a record directly, to check the escaping alone.
 */
#include "eventlog.h"

#include <gtest/gtest.h>
#include "zarvik/protocol/wire.h"

#include "test_support.h"

namespace zarvik::devsim {
namespace {

std::string Described(const std::vector<std::uint8_t>& datagram) {
  TLogRecord record("send");
  DescribeDatagram(record, datagram);
  return record.Json();
}

// What the log says of each kind of datagram: tests and benchmarks match on it.
TEST(EventLogTest, DatagramSummaries) {
  // The buffer spans a whole kBlockDataSize although the block frame below declares only 452 bytes
  // of it.
  std::vector<std::uint8_t> data(kBlockDataSize, 9);
  ClockRecord answer = MakeClockAnswerBody(1'700'000'000'123'000);
  SealClockRecord(answer);
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Datagram;
    const char* Json;
  };
  // The length 18 counts the 17 visible characters plus the NUL, which the JSON must leave out. A
  // last byte of 0x01 instead makes the whole datagram "other".
  const TCase cases[] = {
      {"command frame", testing::FrameBytes(MakeCommandFrame(CMD_BLOCK_RESULT, 1)),
       R"({"event":"send","type":"command","command":"CMD_BLOCK_RESULT","value":1})"},
      {"unknown command", testing::FrameBytes(MakeCommandFrame(77)),
       R"({"event":"send","type":"command","command":"unknown","value":0})"},
      {"block frame", testing::BlockBytes(2048, 452, data.data()),
       R"({"event":"send","type":"block","offset":2048,"block_length":452})"},
      {"clock answer",
       {answer.begin(), answer.end()},
       R"({"event":"send","type":"clock","answer":true,"time_us":1700000000123000})"},
      {"text with its NUL", testing::TextBytes(std::string_view("STARTGPSCALIB:600\0", 18)),
       R"({"event":"send","type":"text","text":"STARTGPSCALIB:600"})"},
      {"text with a quote", testing::TextBytes("A\"B"),
       R"({"event":"send","type":"text","text":"A\"B"})"},
      {"binary", {0x01, 0x02, 0x00}, R"({"event":"send","type":"other"})"},
      {"text with a stray last byte", {'A', 'B', 0x01}, R"({"event":"send","type":"other"})"},
      {"empty", {}, R"({"event":"send","type":"other"})"},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(Described(test.Datagram), test.Json) << test.What;
  }
}

// A path named in Cyrillic reads as such, and the line stays one JSON object.
TEST(EventLogTest, FieldsKeepTheirLettersAndEscapeControlBytes) {
  TLogRecord record("image");
  record.Add("file", "/tmp/Финиш\\a\n.bin");
  EXPECT_EQ(record.Json(), R"({"event":"image","file":"/tmp/Финиш\\a\u000A.bin"})");
}

}  // namespace
}  // namespace zarvik::devsim
