// The link's book of destinations and its time answers, without sockets: the
// host has one LAN, 192.168.66.10/24, so 192.168.66.255 reaches many hosts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "zarvik/link/clock_responder.h"
#include "zarvik/link/destination_book.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/testing/test_lan.h"

namespace zarvik {
namespace {

using testing::ParseAddress;

constexpr std::int64_t kNow = 1'000'000;
// Eight different bytes, so a swapped byte order or a field written one place off shows when the
// answer is read back.
constexpr std::uint64_t kUtcMicroseconds = 0x0102030405060708;

void KeepTheLan(TDestinationBook& book) {
  book.KeepInterfaces(
      {{ParseAddress("192.168.66.10"), ParseAddress("255.255.255.0"), true, true, true, "lan"}});
}

// The rows share one book and run in order, so each text must replace the one before it. A text
// that names no single host yields no destination at all; it does not fall back to the default
// device, which stands in only for an empty text.
TEST(DestinationBookTest, TheTargetTextElseTheDefaultDeviceAndNeverManyHosts) {
  struct TRow {
    const char* Target;
    std::optional<TEndpoint> Expected;
  };
  const TEndpoint device{TIpv4Address(ParseAddress("192.168.66.1")), kMainPort};
  const TRow rows[] = {
      {"", device},
      {"192.168.66.7", TEndpoint{TIpv4Address(ParseAddress("192.168.66.7")), kMainPort}},
      {"192.168.66.7:2309",
       TEndpoint{TIpv4Address(ParseAddress("192.168.66.7")), kSecondDevicePort}},
      {"finish line", std::nullopt},
      {"192.168.66.255", std::nullopt},
      {"255.255.255.255", std::nullopt},
      {"224.0.0.1", std::nullopt},
      {"0.0.0.0", std::nullopt},
      // Back to the default after a text.
      {"", device},
  };
  TDestinationBook book;
  KeepTheLan(book);
  book.SetDeviceAddr(device);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Target);
    book.SetTarget(vcl::FromUtf8(row.Target));
    EXPECT_EQ(book.UnicastDestination(), row.Expected);
  }
}

// No target text is set here, so the answer rests on the default device alone. The port is kept
// with the address: a default at 2309 stays at 2309.
TEST(DestinationBookTest, NothingBeforeTheDefaultDeviceIsKnownAndAFrameMovesIt) {
  TDestinationBook book;
  KeepTheLan(book);
  EXPECT_EQ(book.UnicastDestination(), std::nullopt);
  const TEndpoint scoreboard{TIpv4Address(ParseAddress("192.168.66.20")), kSecondDevicePort};
  book.SetDeviceAddr(scoreboard);
  EXPECT_EQ(book.UnicastDestination(), scoreboard);
}

// Byte 23 stays zero, which is what makes the record ask for an answer. The checksum goes in last
// because it is computed from the bytes set before it; a test that changes one must seal the
// record again.
ClockRecord TimeRequest() {
  ClockRecord record{};
  WriteLe16(record.data(), kClockRecordMarker);
  record[6] = 1;  // no console announcement
  record[25] = ClockRecordChecksum(record.data());
  return record;
}

TEST(ClockResponderTest, AnswersOnlyASingleHostThatAsks) {
  struct TRow {
    const char* Sender;
    bool Answered;
  };
  const TRow rows[] = {
      {"192.168.66.7", true}, {"192.168.66.255", false}, {"255.255.255.255", false},
      {"224.0.0.1", false},   {"0.0.0.0", false},
  };
  TDestinationBook book;
  KeepTheLan(book);
  TClockResponder responder(book);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Sender);
    // Each row counts as a datagram of its own. Without this call the one answer given to the
    // first row would be used up, and the later rows would be refused for that and not for their
    // sender.
    responder.NewDatagram();
    const std::optional<ClockRecord> answer =
        responder.Answer(TimeRequest().data(), ParseAddress(row.Sender), kNow, kUtcMicroseconds);
    ASSERT_EQ(answer.has_value(), row.Answered);
    if (answer) {
      EXPECT_EQ(ReadLe16(answer->data()), kClockRecordMarker);
      // The time lies in bytes 7 to 14, lowest byte first: byte 7 holds 0x08 and byte 14 holds
      // 0x01.
      EXPECT_EQ(ReadLe64(answer->data() + 7), kUtcMicroseconds);
      // Sealed, and never taken for a device's own record.
      EXPECT_EQ(ClockRecordChecksum(answer->data()), (*answer)[25]);
      EXPECT_FALSE(IsAcceptedClockRecord(answer->data()));
    }
  }
}

TEST(ClockResponderTest, OneAnswerADatagramAndNoneToARecordThatDoesNotAsk) {
  TDestinationBook book;
  KeepTheLan(book);
  TClockResponder responder(book);
  const std::uint32_t console = ParseAddress("192.168.66.7");
  ClockRecord announcement = TimeRequest();
  announcement[23] = 1;  // wants no answer
  // Sealed again after the change, so that the refusal below comes from byte 23 and not from a
  // stale checksum.
  announcement[25] = ClockRecordChecksum(announcement.data());

  responder.NewDatagram();
  EXPECT_FALSE(responder.Answer(announcement.data(), console, kNow, kUtcMicroseconds));
  // A record that asks for nothing does not use up the datagram's one answer, so the request after
  // it still gets one and only the next is refused.
  EXPECT_TRUE(responder.Answer(TimeRequest().data(), console, kNow, kUtcMicroseconds));
  EXPECT_FALSE(responder.Answer(TimeRequest().data(), console, kNow, kUtcMicroseconds));
  responder.NewDatagram();
  EXPECT_TRUE(responder.Answer(TimeRequest().data(), console, kNow + 1, kUtcMicroseconds));
}

}  // namespace
}  // namespace zarvik
