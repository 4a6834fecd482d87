// The flash history: its SHA-256, its line format, and its file, also when
// the file cannot be written or holds lines that are no records.
#include "zarvik/update/history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/testing/temporary_directory.h"
#include "zarvik/update/sha256.h"

namespace zarvik::update {
namespace {

// Checks the flash history in layers: the digest of an image, a record as one line of text, lines
// folded into flashes, and the file that keeps them. FormatFlashRecord and ParseFlashRecord have
// to undo each other, AppendFlashRecord and ReadFlashHistory do the same by way of a file, and
// FlashHistoryOf joins a started line to its end by their ID. Many tests start from SampleRecord
// and change the fields they are about. The file tests work in a temporary folder, and those on
// the file's place set environment variables for their own duration only.
std::string Sha256Of(const std::string& text) {
  return Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Sha256Test, KnownDigests) {
  struct TCase {
    std::string Message;
    const char* Digest;
  };
  // SHA-256 pads with at least 9 bytes, one marker and eight of length, to a multiple of 64. So 55
  // bytes fill one block exactly (55 + 9 = 64) and 56 need a second; 119 fill two (119 + 9 = 128)
  // and 120 need a third.
  const TCase cases[] = {
      // FIPS 180-4's examples.
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Around the block edges, where the padding takes one block or two.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const TCase& row : cases) {
    // The size labels a failing row, since one message is a million bytes long. Two rows have 56
    // bytes; the digest in the failure tells them apart.
    SCOPED_TRACE(row.Message.size());
    EXPECT_EQ(Sha256Of(row.Message), row.Digest);
  }
}

// The values follow the order of the record's fields, in which the ID stands last although a line
// has it second. The first 20484 is the image's size, the second the bytes written: equal, as in a
// flash that was carried through.
TFlashRecord SampleRecord() {
  return {1797449857,  // 2026-12-16T19:37:37Z
          "192.168.66.1",
          "decoder",
          "decoder-2.4.bin",
          20484,
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "flashed",
          20484,
          "0123456789abcdef"};
}

TEST(FlashHistoryLineTest, ALineIsTabSeparatedWithItsVersionAndIdFirst) {
  // The text has no line break at its end, so whoever puts lines together adds it.
  EXPECT_EQ(FormatFlashRecord(SampleRecord()),
            "v2\t0123456789abcdef\t2026-12-16T19:37:37Z\t192.168.66.1\tdecoder\tdecoder-2.4.bin\t"
            "20484\tba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\tflashed\t"
            "20484");
}

// What the first version wrote reads as it did, without an ID.
TEST(FlashHistoryLineTest, ALineOfTheFirstVersionReadsAsAWholeFlash) {
  TFlashRecord record = SampleRecord();
  // A v1 line has nine fields to the ten of v2, with nothing between version and time, so the
  // record expected is the sample with its ID emptied.
  record.Id.clear();
  EXPECT_EQ(ParseFlashRecord(
                "v1\t2026-12-16T19:37:37Z\t192.168.66.1\tdecoder\tdecoder-2.4.bin\t20484\t"
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\tflashed\t20484"),
            record);
}

TEST(FlashHistoryLineTest, IdsAreSixteenHexDigitsAndDiffer) {
  const std::string first = NewFlashId();
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  // The ID is what ties an end to its start, so a repeated one could close another flash's line.
  EXPECT_NE(NewFlashId(), first);
}

TEST(FlashHistoryLineTest, EveryNameReadsBackAsItWas) {
  // A bare tab would split a field and a bare line break a line. The backslash needs an escape of
  // its own, or the literal \x41 in the fourth name would read back as the letter A. An empty
  // image name is allowed, unlike an empty device or outcome.
  const std::string names[] = {
      "app.bin",
      "tab\there.bin",
      "two\nlines.bin",
      "back\\slash\\x41.bin",
      "\x1b[2Jclear.bin",
      // Windows-1251 "прошивка.bin", as copied from a Windows share: no UTF-8.
      "\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.bin",
      "",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TFlashRecord record = SampleRecord();
    record.ImageName = name;
    record.Device = "192.168.66.7:2309";
    record.Kind = "scoreboard";
    const std::string line = FormatFlashRecord(record);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(ParseFlashRecord(line), record);
  }
}

TEST(FlashHistoryLineTest, LinesThatAreNoRecordAreRefused) {
  // The rows below cut this line by position: "v2" and a tab take 3 characters and the ID 16, so
  // substr(2) begins at the first tab and substr(19) at the tab after the ID.
  const std::string good = FormatFlashRecord(SampleRecord());
  const std::string sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct TCase {
    std::string Line;
    const char* Why;
  };
  // The rows written out in full use the v1 form, which has no ID, and each departs from a
  // readable line in one place, so that a refusal can be put down to the reason given beside it.
  const TCase cases[] = {
      {"", "empty"},
      {good.substr(0, good.rfind('\t')), "cut short before the last field"},
      {"v3" + good.substr(2), "a later version this one cannot read"},
      {"v1" + good.substr(2), "the first version with an ID"},
      {"v2\t0123456789ABCDEF" + good.substr(19), "an ID in capitals"},
      {"v2\t0123" + good.substr(19), "an ID too short"},
      {good + "\textra", "a field too many"},
      {"v1\t2026-02-30T00:00:00Z\tx\tdecoder\ta.bin\t1\t" + sha + "\tflashed\t1", "no such day"},
      {"v1\t2026-12-16 19:37:37\tx\tdecoder\ta.bin\t1\t" + sha + "\tflashed\t1", "not UTC form"},
      {"v1\t2026-12-16T24:00:00Z\tx\tdecoder\ta.bin\t1\t" + sha + "\tflashed\t1", "hour 24"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta.bin\t-1\t" + sha + "\tflashed\t1", "negative"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta.bin\t1\t" + sha.substr(1) + "\tflashed\t1",
       "a digest too short"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta.bin\t1\tBA" + sha.substr(2) + "\tflashed\t1",
       "a digest in capitals, which this format never writes"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta\\q.bin\t1\t" + sha + "\tflashed\t1",
       "an escape it never writes"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta\\x4.bin\t1\t" + sha + "\tflashed\t1",
       "half an escape"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta\x01.bin\t1\t" + sha + "\tflashed\t1",
       "a bare control byte"},
      {"v1\t2026-12-16T19:37:37Z\t\tdecoder\ta.bin\t1\t" + sha + "\tflashed\t1", "no device"},
      {"v1\t2026-12-16T19:37:37Z\tx\tdecoder\ta.bin\t1\t" + sha + "\t\t1", "no outcome"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    EXPECT_FALSE(ParseFlashRecord(row.Line).has_value());
  }
}

TEST(FlashHistoryLineTest, TimesReadBackAcrossTheCalendar) {
  // The last two values try the leap year rule for centuries. 951782400 is 59 days into 2000,
  // which has a 29 February; 4107542399 is one second short of 59 days into 2100, which has none,
  // so it is 23:59:59 on 28 February.
  for (const std::int64_t seconds :
       {std::int64_t{0}, std::int64_t{951782400} /* 2000-02-29 */, std::int64_t{4107542399}}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(ParseUtcTime(FormatUtcTime(seconds)), seconds);
  }
  // Reading back alone would also pass if both functions were off by the same amount, so one text
  // is fixed here.
  EXPECT_EQ(FormatUtcTime(951782400), "2000-02-29T00:00:00Z");
}

// A flash's lines, folded: its end closes its start under the same ID.
TEST(FlashHistoryLineTest, AStartedFlashWithoutItsEndIsInterrupted) {
  const auto line = [](const char* id, const char* device, const char* outcome, std::int64_t time) {
    TFlashRecord record = SampleRecord();
    record.Id = id;
    record.Device = device;
    record.Outcome = outcome;
    record.UnixSeconds = time;
    return FormatFlashRecord(record) + "\n";
  };
  std::string old = FormatFlashRecord(SampleRecord());
  // Searching from index 3 passes over the tab after the version and finds the one after the ID,
  // so "v2", ID and time become "v1" and time.
  old = "v1" + old.substr(old.find('\t', 3));
  const TFlashHistory history = FlashHistoryOf(
      old + "\n" +                                                // a whole flash of before
      line("000000000000000a", "192.168.66.1", "started", 100) +  // closed below
      line("000000000000000b", "192.168.66.2", "started", 101) +  // never closed
      "garbage\n" +                                               // skipped
      line("000000000000000a", "192.168.66.1", "failed", 130) +   //
      line("000000000000000c", "192.168.66.3", "failed", 140));   // failed before its erase
  // Six lines go in: one is garbage, and the two with the ID ending in a become one flash, which
  // leaves four records.
  ASSERT_EQ(history.Records.size(), 4u);
  EXPECT_EQ(history.SkippedLines, 1u);
  EXPECT_EQ(history.Records[0].Id, "");
  // A closed flash stands where its end was written, not its start. That is why the flash begun at
  // 101 comes before the one begun at 100 but ended at 130.
  EXPECT_EQ(history.Records[1].Device, "192.168.66.2");
  EXPECT_EQ(history.Records[1].Outcome, "interrupted");
  // A flash that was never closed keeps the time of its started line, as there is no later one to
  // take.
  EXPECT_EQ(history.Records[1].UnixSeconds, 101);
  EXPECT_EQ(history.Records[2].Device, "192.168.66.1");
  EXPECT_EQ(history.Records[2].Outcome, "failed");
  EXPECT_EQ(history.Records[2].UnixSeconds, 130);
  EXPECT_EQ(history.Records[3].Device, "192.168.66.3");

  const std::vector<TFlashRecord> left = LeftMidFlash(history.Records);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Device, "192.168.66.2");
}

// Garbage of every shape is counted and left out, never fatal.
TEST(FlashHistoryLineTest, GarbageIsSkippedWhateverItHolds) {
  const std::string good = FormatFlashRecord(SampleRecord());
  std::string bytes;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
  for (int value = 0; value < 256; ++value) {
    bytes += static_cast<char>(value);
  }
  // Value 10 in the byte run is itself a line feed, so the run alone makes two lines. With the
  // tabs, the long run of v and the record cut at 40 characters, the skipped lines number at least
  // four.
  const TFlashHistory history =
      FlashHistoryOf(bytes + "\n\t\t\t\t\t\t\t\t\t\n" + std::string(100000, 'v') + "\n" + good +
                     "\r\n" + good.substr(0, 40));
  // The good line ends in a carriage return and a line feed, and must still read as the sample,
  // with no carriage return left in its last field.
  ASSERT_EQ(history.Records.size(), 1u);
  EXPECT_EQ(history.Records[0], SampleRecord());
  EXPECT_GE(history.SkippedLines, 4u);
}

TEST(FlashHistoryLineTest, TheLatestRecordOfEachDeviceStands) {
  TFlashRecord first = SampleRecord();
  TFlashRecord other = SampleRecord();
  other.Device = "192.168.66.2";
  TFlashRecord again = SampleRecord();
  again.Outcome = "failed";
  // All three records carry the same time, so their order in the list decides which is the latest.
  // The device flashed twice takes the place of its later record, so the other device comes first
  // in the result.
  const std::vector<TFlashRecord> latest = LatestPerDevice({first, other, again});
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0], other);
  EXPECT_EQ(latest[1], again);
}

// An address alone asks for the device there on any port; with its port,
// for that device only.
TEST(FlashHistoryLineTest, TheDevicesAskedAboutAreTheirRecords) {
  TFlashRecord decoder = SampleRecord();
  decoder.Device = "192.168.66.7";
  TFlashRecord scoreboard = SampleRecord();
  scoreboard.Device = "192.168.66.7:2309";
  TFlashRecord other = SampleRecord();
  // This address begins with the text of the decoder's, so matching by prefix would give the first
  // row below three records instead of two.
  other.Device = "192.168.66.70";
  const std::vector<TFlashRecord> records = {decoder, scoreboard, other};
  const struct {
    const char* Name;
    std::vector<TAskedDevice> Asked;
    std::vector<TFlashRecord> Kept;
  } cases[] = {
      {"an address: every port", {{"192.168.66.7", false}}, {decoder, scoreboard}},
      {"the main port given", {{"192.168.66.7", true}}, {decoder}},
      {"the scoreboards' port given", {{"192.168.66.7:2309", true}}, {scoreboard}},
      {"no prefix of another address", {{"192.168.66.70", false}}, {other}},
      {"several, in the records' order",
       {{"192.168.66.70", false}, {"192.168.66.7:2309", true}},
       {scoreboard, other}},
      {"nobody flashed", {{"192.168.66.9", false}}, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(RecordsOf(records, row.Asked), row.Kept);
  }
}

class FlashHistoryFileTest : public ::testing::Test {
 protected:
  // Two folders on this path do not exist when a test begins. A test that puts something there
  // without AppendFlashRecord has to make them itself.
  std::filesystem::path File() const { return FFolder.Path() / "state" / "zarvik" / "history"; }

  zarvik::testing::TTemporaryDirectory FFolder;
};

TEST_F(FlashHistoryFileTest, RecordsAreAppendedAndReadBackInOrder) {
  TFlashRecord second = SampleRecord();
  second.Device = "192.168.66.2";
  ASSERT_EQ(AppendFlashRecord(File(), SampleRecord()), "") << "the folders are made";
  ASSERT_EQ(AppendFlashRecord(File(), second), "");
  std::string error;
  const auto history = ReadFlashHistory(File(), error);
  ASSERT_TRUE(history) << error;
  EXPECT_EQ(history->Records, (std::vector<TFlashRecord>{SampleRecord(), second}));
  EXPECT_EQ(history->SkippedLines, 0u);
}

TEST_F(FlashHistoryFileTest, ALineThatIsNoRecordIsSkippedAndTheRestStays) {
  ASSERT_EQ(AppendFlashRecord(File(), SampleRecord()), "");
  {
    std::ofstream file(File(), std::ios::binary | std::ios::app);
    file << "edited by hand\n";
    // A write cut short: no line break at the end.
    file << FormatFlashRecord(SampleRecord()).substr(0, 20);
  }
  // The append has to notice that the file does not end in a line break and begin a new line
  // first. The file then holds four lines: two records, the hand edit and the cut one. Run on
  // after the 20 characters, this record would be lost with them.
  ASSERT_EQ(AppendFlashRecord(File(), SampleRecord()), "");
  std::string error;
  const auto history = ReadFlashHistory(File(), error);
  ASSERT_TRUE(history) << error;
  EXPECT_EQ(history->Records.size(), 2u) << "the record after the cut stands on its own line";
  EXPECT_EQ(history->SkippedLines, 2u);
}

TEST_F(FlashHistoryFileTest, OnlyARegularFileIsReadOrWritten) {
  std::filesystem::create_directories(File().parent_path());
  // A named pipe would block the opening, for reading and for writing alike.
  ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(ReadFlashHistory(File(), error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  EXPECT_NE(AppendFlashRecord(File(), SampleRecord()).find("is not a regular file"),
            std::string::npos);
  // Emptied so that the message from the pipe cannot satisfy the check after the next read.
  error.clear();
  EXPECT_FALSE(ReadFlashHistory("/dev/zero", error)) << "a device without end";
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

// Of a file grown beyond the bound only its latest lines are read, and the
// line the bound cuts is no record.
TEST_F(FlashHistoryFileTest, AHugeFileIsReadOnlyAtItsEnd) {
  TFlashRecord last = SampleRecord();
  last.Device = "192.168.66.2";
  {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream file(File(), std::ios::binary);
    const std::string line = FormatFlashRecord(SampleRecord()) + "\n";
    // The total is tested before each write, so the loop stops with the file past the bound by at
    // most one line. The record appended afterwards then lies within the part that is read.
    for (std::uint64_t written = 0; written <= kMaxHistoryReadBytes; written += line.size()) {
      file << line;
    }
  }
  ASSERT_EQ(AppendFlashRecord(File(), last), "");
  std::string error;
  const auto history = ReadFlashHistory(File(), error);
  ASSERT_TRUE(history) << error;
  EXPECT_TRUE(history->OlderLinesLeftOut);
  // The line cut by the bound is not counted as skipped; OlderLinesLeftOut alone tells that
  // something is absent.
  EXPECT_EQ(history->SkippedLines, 0u);
  // The two addresses are equally long, so each line has the length of the last one, and the
  // product is the size of the records read, without their line breaks.
  EXPECT_LT(history->Records.size() * FormatFlashRecord(last).size(), kMaxHistoryReadBytes);
  EXPECT_EQ(history->Records.back(), last);
}

TEST_F(FlashHistoryFileTest, NoFileYetIsAnEmptyHistory) {
  std::string error;
  const auto history = ReadFlashHistory(File(), error);
  // A file that does not exist yet gives a history without records, whereas a path that is no
  // regular file gives no value and an error.
  ASSERT_TRUE(history) << error;
  EXPECT_TRUE(history->Records.empty());
}

TEST_F(FlashHistoryFileTest, AHistoryThatCannotBeWrittenSaysWhyAndWarnsOnce) {
  // Root may write anywhere, but no one can make a folder inside a file.
  std::ofstream(FFolder.Path() / "state") << "a file where the folder should be";
  EXPECT_NE(AppendFlashRecord(File(), SampleRecord()), "");

  THistoryWriter writer(File());
  const std::string warning = writer.Append(SampleRecord());
  EXPECT_NE(warning.find("the flash history cannot be written"), std::string::npos) << warning;
  // This append fails as well, but the writer remembers that it has warned. An empty result from
  // the writer therefore does not prove that the line was written, as it does from
  // AppendFlashRecord.
  EXPECT_EQ(writer.Append(SampleRecord()), "") << "said once a run";

  // An empty path is what FlashHistoryPath gives when no folder can be found, so it has to come
  // back as an error too.
  EXPECT_NE(AppendFlashRecord(std::filesystem::path(), SampleRecord()), "")
      << "no state folder at all";
}

// Sets an environment variable, or unsets it, for the time of a test.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const std::optional<std::string>& value) : FName(name) {
    const char* saved = std::getenv(name);
    // The value is copied at once, because setenv and unsetenv may invalidate the pointer getenv
    // returned. An unset variable is kept apart from an empty one, so that the destructor can
    // unset it again.
    FSaved = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~TScopedVariable() {
    if (FSaved) {
      setenv(FName, FSaved->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }
  // A copy would put the saved value back a second time, possibly while another test has set its
  // own.
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* FName;
  std::optional<std::string> FSaved;
};

TEST_F(FlashHistoryFileTest, TheFileNamedInTheEnvironmentComesFirst) {
  const TScopedVariable file("ZARVIK_FLASH_HISTORY", "/var/run-of-test/history");
  // Set as well, so that the test shows which of the two wins, not merely that the first is read.
  const TScopedVariable state("XDG_STATE_HOME", "/var/state-of-test");
  EXPECT_EQ(FlashHistoryPath(), "/var/run-of-test/history");
}

TEST_F(FlashHistoryFileTest, WithoutAnyFolderThePlacesLookedAtAreNamed) {
  // All three are unset, or the account running the tests would supply a folder of its own.
  const TScopedVariable file("ZARVIK_FLASH_HISTORY", std::nullopt);
  const TScopedVariable state("XDG_STATE_HOME", std::nullopt);
  const TScopedVariable home("HOME", std::nullopt);
  EXPECT_EQ(FlashHistoryPath(), std::filesystem::path());
  EXPECT_NE(FlashHistoryPlaces().find("XDG_STATE_HOME"), std::string::npos);
  // Called without a path, so it has to find the place itself, and its error names the variables
  // it looked at.
  EXPECT_NE(AppendFlashRecord(SampleRecord()).find("HOME"), std::string::npos);
}

TEST_F(FlashHistoryFileTest, TheStateFolderFollowsTheXdgRules) {
  // Unset because this variable comes before the state folder and would hide what is tested here.
  const TScopedVariable file("ZARVIK_FLASH_HISTORY", std::nullopt);
  const TScopedVariable home("HOME", FFolder.Path().string());
  {
    // The inner block ends this setting before the next one is made, so each object saves and
    // restores the value from outside the test.
    const TScopedVariable state("XDG_STATE_HOME", "/var/state-of-test");
    EXPECT_EQ(FlashHistoryPath(), "/var/state-of-test/zarvik/flash-history");
  }
  const TScopedVariable state("XDG_STATE_HOME", "relative");
  EXPECT_EQ(FlashHistoryPath(), FFolder.Path() / ".local/state/zarvik/flash-history")
      << "a relative one is ignored";
}

}  // namespace
}  // namespace zarvik::update
