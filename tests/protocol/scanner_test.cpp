#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarvik/protocol/scanner.h"
#include "zarvik/protocol/wire.h"

namespace zarvik {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Each structure found, as "F@offset" or "C@offset".
class TRecordingSink : public TFrameSink {
 public:
  explicit TRecordingSink(const std::uint8_t* start) : FStart(start) {}
  void OnCommandFrame(const std::uint8_t* frame) override { Add('F', frame); }
  void OnClockRecord(const std::uint8_t* record) override { Add('C', record); }
  std::vector<std::string> FEvents;

 private:
  void Add(char kind, const std::uint8_t* at) {
    FEvents.push_back(std::string(1, kind) + "@" + std::to_string(at - FStart));
  }
  const std::uint8_t* FStart;
};

TBytes Frame(std::uint16_t command = CMD_STATE, std::uint16_t value = 0) {
  const CommandFrame frame = MakeCommandFrame(command, value);
  return TBytes(frame.begin(), frame.end());
}

TBytes Record(std::uint8_t byte4 = 0) {
  ClockRecord record{};
  record[0] = 0x54;
  record[1] = 0xAB;
  record[4] = byte4;
  record[25] = ClockRecordChecksum(record.data());
  return TBytes(record.begin(), record.end());
}

TBytes Join(std::initializer_list<TBytes> pieces) {
  TBytes joined;
  for (const TBytes& piece : pieces) {
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  return joined;
}

TBytes Prefix(const TBytes& bytes, std::size_t count) {
  return TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<std::string> ScanMain(const TBytes& datagram) {
  TRecordingSink sink(datagram.data());
  ScanMainDatagram(datagram.data(), datagram.size(), sink);
  return sink.FEvents;
}

std::vector<std::string> ScanAux(const TBytes& datagram) {
  TRecordingSink sink(datagram.data());
  ScanAuxDatagram(datagram.data(), datagram.size(), sink);
  return sink.FEvents;
}

using TEvents = std::vector<std::string>;

struct TScanCase {
  const char* Name;
  TBytes Datagram;
  TEvents Main;
  TEvents Aux;
};

TEST(Scanner, FindsStructuresWhereAllTheirBytesLieInside) {
  // A frame whose bytes 2-19 begin with a ClockRecord marker one byte in.
  TBytes frameAfterMarker = Join({{0x54}, Frame()});
  const TScanCase cases[] = {
      {"empty", {}, {}, {}},
      {"one frame", Frame(), {"F@0"}, {"F@0"}},
      {"two frames back to back",
       Join({Frame(), Frame(CMD_ERASE)}),
       {"F@0", "F@20"},
       {"F@0", "F@20"}},
      {"three stray bytes first", Join({{1, 2, 3}, Frame()}), {"F@3"}, {"F@3"}},
      {"odd offset", Join({{0xAA}, Frame(), {0xAA, 0x55}}), {"F@1"}, {"F@1"}},
      {"19 bytes of a frame", Prefix(Frame(), 19), {}, {}},
      {"frame then 19 bytes", Join({Frame(), Prefix(Frame(), 19)}), {"F@0"}, {"F@0"}},
      {"unknown command still a frame", Frame(0x1234), {"F@0"}, {"F@0"}},
      {"start marker reversed", Join({{0x55, 0xAA}, Prefix(Frame(), 20)}), {"F@2"}, {"F@2"}},
      {"end marker missing",
       [] {
         TBytes bytes = Frame();
         bytes[19] = 0;
         return bytes;
       }(),
       {},
       {}},
      // Only the main socket takes ClockRecords.
      {"clock record", Record(), {"C@0"}, {}},
      {"clock record after stray byte", Join({{0x54}, Record()}), {"C@1"}, {}},
      {"25 bytes of a clock record", Prefix(Record(), 25), {}, {}},
      {"refused clock record", Record(1), {}, {}},
      {"record then frame", Join({Record(), Frame()}), {"C@0", "F@26"}, {"F@26"}},
      // A ClockRecord marker that starts no record moves on by one byte only.
      {"first marker byte then frame", frameAfterMarker, {"F@1"}, {"F@1"}},
      {"lone marker then frame", Join({{0x54, 0xAB}, Frame()}), {"F@2"}, {"F@2"}},
  };
  for (const TScanCase& testCase : cases) {
    EXPECT_EQ(ScanMain(testCase.Datagram), testCase.Main) << testCase.Name;
    EXPECT_EQ(ScanAux(testCase.Datagram), testCase.Aux) << testCase.Name;
  }
}

TEST(Scanner, StopsAtTheDatagramsEndNotTheBuffers) {
  // The buffer goes on with the structure's last byte, but the datagram ends
  // one byte before it.
  const TBytes buffer = Join({{0x00}, Frame(), Record()});
  const struct {
    const char* Name;
    std::size_t Length;
    TEvents Main;
    TEvents Aux;
  } cases[] = {
      {"frame short by one", 20, {}, {}},
      {"frame whole", 21, {"F@1"}, {"F@1"}},
      {"record short by one", 46, {"F@1"}, {"F@1"}},
      {"record whole", 47, {"F@1", "C@21"}, {"F@1"}},
  };
  for (const auto& testCase : cases) {
    TRecordingSink mainSink(buffer.data());
    ScanMainDatagram(buffer.data(), testCase.Length, mainSink);
    EXPECT_EQ(mainSink.FEvents, testCase.Main) << testCase.Name;
    TRecordingSink auxSink(buffer.data());
    ScanAuxDatagram(buffer.data(), testCase.Length, auxSink);
    EXPECT_EQ(auxSink.FEvents, testCase.Aux) << testCase.Name;
  }
}

TEST(Scanner, ConsumedBytesAreNotSearchedAgain) {
  // A frame whose command data holds a whole ClockRecord marker and frame
  // markers: the 20 bytes are taken as one frame, nothing inside them counts.
  TBytes frame = Frame();
  const TBytes inner = {0xAA, 0x55, 0x54, 0xAB, 0xDE, 0xAD};
  std::copy(inner.begin(), inner.end(), frame.begin() + 4);
  EXPECT_EQ(ScanMain(frame), (TEvents{"F@0"}));
  // A record whose unread bytes hold a frame start: the record wins and its
  // 26 bytes are skipped, so the frame that would start at byte 2 is not seen.
  TBytes record(26, 0);
  record[0] = 0x54;
  record[1] = 0xAB;
  TBytes shifted = Join({Prefix(record, 2), Frame(), TBytes(4, 0)});
  shifted[4] = 0;  // bytes 4-5 of the record: zero (the frame's command)
  shifted[5] = 0;
  shifted[25] = 0;
  shifted[25] = ClockRecordChecksum(shifted.data());
  EXPECT_EQ(ScanMain(shifted), (TEvents{"C@0"}));
  EXPECT_EQ(ScanAux(shifted), (TEvents{"F@2"}));
}

TEST(Scanner, ManyFramesAmongNoise) {
  TBytes datagram;
  TEvents expected;
  for (int index = 0; index < 50; ++index) {
    datagram.insert(datagram.end(), static_cast<std::size_t>(index % 7), 0xAA);
    expected.push_back("F@" + std::to_string(datagram.size()));
    const TBytes frame = Frame(CMD_STATE, static_cast<std::uint16_t>(index));
    datagram.insert(datagram.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(ScanMain(datagram), expected);
  EXPECT_EQ(ScanAux(datagram), expected);
}

}  // namespace
}  // namespace zarvik
