#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

using namespace std::string_literals;

// Network order: the first number in the lowest-addressed byte.
std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

TEST(ParseInetAddr, ConventionalDottedNotation) {
  const struct {
    std::string Text;
    std::optional<std::uint32_t> Expected;
  } cases[] = {
      {"192.168.66.1", Address(192, 168, 66, 1)},
      {"0.0.0.0", Address(0, 0, 0, 0)},
      {"010.0.0.7", Address(8, 0, 0, 7)},         // leading 0: octal
      {"0x0A.0.0.7", Address(10, 0, 0, 7)},       // hexadecimal
      {"0X0a.0Xff.0.7", Address(10, 255, 0, 7)},  //
      {"10.7", Address(10, 0, 0, 7)},             // a.b: 8.24 bits
      {"10.1.7", Address(10, 1, 0, 7)},           // a.b.c: 8.8.16 bits
      {"10.1.65535", Address(10, 1, 255, 255)},   //
      {"10.16777215", Address(10, 255, 255, 255)},
      {"167772167", Address(10, 0, 0, 7)},  // a: all 32 bits
      {"0", Address(0, 0, 0, 0)},
      {"00", Address(0, 0, 0, 0)},
      {"0377.0.0.1", Address(255, 0, 0, 1)},
      // Everything else is no address.
      {"", std::nullopt},
      {"decoder", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"10.0.0.256", std::nullopt},
      {"10.0.65536", std::nullopt},
      {"10.16777216", std::nullopt},
      {"4294967296", std::nullopt},  // beyond 32 bits
      {"99999999999999999999", std::nullopt},
      {"08.0.0.1", std::nullopt},  // 8 is no octal digit
      {"0x.0.0.1", std::nullopt},  // 0x without digits
      {"0xg", std::nullopt},
      {"1..2", std::nullopt},  // empty part
      {".1.2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"-1.0.0.7", std::nullopt},
      {"+1.0.0.7", std::nullopt},
      {" 10.0.0.7", std::nullopt},
      // Trailing white space, as a pasted address brings it, is taken...
      {"10.0.0.7 ", Address(10, 0, 0, 7)},
      {"10.0.0.7 \t\r\n", Address(10, 0, 0, 7)},
      {"10.7\t", Address(10, 0, 0, 7)},
      // ...but nothing else after the address, and no blank alone.
      {"10.0.0.7 x", std::nullopt},
      {"10.0.0.7 .1", std::nullopt},
      {"10.0.0. ", std::nullopt},
      {" \t", std::nullopt},
      {"10.0.0.7:1309", std::nullopt},
      {"10.0.0.7x", std::nullopt},
      // The all-ones address cannot be told from an error by the platform's
      // parser; it would broadcast.
      {"255.255.255.255", std::nullopt},
      {"4294967295", std::nullopt},
      {"0xffffffff", std::nullopt},
      {"255.16777215", std::nullopt},
      {"255.255.255.254", Address(255, 255, 255, 254)},
      // A C function sees the text up to the NUL.
      {"10.0.0.7\0junk"s, Address(10, 0, 0, 7)},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ParseInetAddr(testCase.Text), testCase.Expected) << testCase.Text;
  }
}

TEST(ParseTarget, FiveNumbersOrTheWholeTextAsAddress) {
  const struct {
    std::string Text;
    std::optional<TEndpoint> Expected;
  } cases[] = {
      {"10.0.0.7", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 1309}},
      {"10.0.0.7:2309", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 2309}},
      // Five numbers are read and rebuilt in decimal ...
      {"010.0.0.7:1309", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 1309}},
      // ... but without a port the whole text is read as octal.
      {"010.0.0.7", TEndpoint{TIpv4Address(Address(8, 0, 0, 7)), 1309}},
      {"10.0.0.7:70000", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 4464}},  // low 16 bits
      {"10.0.0.7:-1", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 65535}},
      {"10.0.0.7:0", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 0}},
      {"10.0.0.7:2309x", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 2309}},  // rest ignored
      {"10.0.0.7:2309 junk", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 2309}},
      {" 10. 0.\t0.+7: 2309",
       TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 2309}},  // %d skips blanks
      {"0x0A.0.0.7", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 1309}},
      {"10.7", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 1309}},
      {"192.168.66.1:4309", TEndpoint{TIpv4Address(Address(192, 168, 66, 1)), 4309}},
      {"192.168.66.1 ",
       TEndpoint{TIpv4Address(Address(192, 168, 66, 1)), 1309}},  // pasted with a blank
      {"192.168.66.1 1309", std::nullopt},
      // No address.
      {"decoder", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"256.0.0.1:1309", std::nullopt},  // rebuilt text 256.0.0.1 is refused
      {"-1.0.0.7:1309", std::nullopt},
      {"10.0.0.7 :2309", std::nullopt},  // the colon is literal, so the whole text is read
      {"10.0.0.7:", std::nullopt},
      {"10.0.0.7: ", std::nullopt},
      {":70000", std::nullopt},
      {"255.255.255.255:1309", std::nullopt},
      {" ", std::nullopt},
      {"", std::nullopt},
      // Numbers beyond 32 bits read as no five numbers, never as a wrapped value.
      {"10.0.0.7:99999999999", std::nullopt},
      {"4294967306.0.0.7:1309", std::nullopt},
      {"10.0.0.7:2147483648", std::nullopt},
      {"10.0.0.7:2147483647", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 0xFFFF}},
      {"10.0.0.7:-2147483648", TEndpoint{TIpv4Address(Address(10, 0, 0, 7)), 0}},
  };
  for (const auto& testCase : cases) {
    const std::optional<TEndpoint> destination = ParseTarget(testCase.Text);
    EXPECT_EQ(destination, testCase.Expected)
        << testCase.Text << " gave " << (destination ? FormatEndpoint(*destination) : "nothing");
  }
}

TEST(IsUnicastDestination, NeverABroadcastMulticastOrUnspecifiedAddress) {
  const TInterfaceAddress interfaces[] = {
      {Address(192, 168, 66, 10), Address(255, 255, 255, 0)},
      {Address(10, 1, 2, 3), Address(255, 255, 0, 0)},
      {Address(127, 0, 0, 1), Address(255, 0, 0, 0)},
      // A point-to-point /31 and a host /32: no broadcast address of their own.
      {Address(172, 16, 0, 0), Address(255, 255, 255, 254)},
      {Address(172, 17, 0, 5), Address(255, 255, 255, 255)},
  };
  const struct {
    std::uint32_t Address;
    bool Unicast;
  } cases[] = {
      {Address(192, 168, 66, 1), true},
      {Address(192, 168, 66, 254), true},
      {Address(192, 168, 66, 255), false},  // the test LAN's directed broadcast
      {Address(10, 1, 255, 255), false},    // a /16 interface's
      {Address(10, 1, 2, 255), true},       // a host of that /16
      {Address(127, 255, 255, 255), false},
      {Address(192, 168, 67, 255), true},  // no local interface there
      {Address(172, 16, 0, 1), true},
      {Address(172, 17, 0, 5), true},
      {Address(255, 255, 255, 255), false},  // limited broadcast
      {Address(0, 0, 0, 0), false},
      {Address(224, 0, 0, 1), false},  // multicast, first and last block
      {Address(239, 255, 255, 250), false},
      {Address(223, 255, 255, 254), true},
      {Address(240, 0, 0, 1), true},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(IsUnicastDestination(testCase.Address, interfaces), testCase.Unicast)
        << FormatInetAddr(testCase.Address);
  }
  // Without a known interface only the fixed addresses are refused.
  EXPECT_TRUE(IsUnicastDestination(Address(192, 168, 66, 255), {}));
  EXPECT_FALSE(IsUnicastDestination(Address(239, 1, 1, 1), {}));
}

TEST(ReadDottedNumbers, FourNumbersAtTheStartWithoutOverflow) {
  const auto numbers = ReadDottedNumbers("2147483647.-2147483648.0.1 boot");
  ASSERT_TRUE(numbers.has_value());
  EXPECT_EQ((*numbers)[0], 2147483647);
  EXPECT_EQ((*numbers)[1], -2147483647 - 1);
  EXPECT_EQ(FormatDottedNumbers(*numbers), "2147483647.-2147483648.0.1");
  EXPECT_EQ(FormatDottedNumbers(*ReadDottedNumbers("010. +2.3.4")), "10.2.3.4");
  EXPECT_FALSE(ReadDottedNumbers("1.-2147483649.0.1").has_value());
  EXPECT_FALSE(ReadDottedNumbers("1.2.3").has_value());
}

TEST(FormatInetAddr, DottedDecimalOfNetworkOrder) {
  EXPECT_EQ(FormatInetAddr(Address(192, 168, 66, 1)), "192.168.66.1");
  EXPECT_EQ(FormatInetAddr(Address(0, 0, 0, 0)), "0.0.0.0");
  EXPECT_EQ(FormatInetAddr(Address(255, 255, 255, 255)), "255.255.255.255");
  EXPECT_EQ(FormatInetAddr(*ParseInetAddr("010.0.0.7")), "8.0.0.7");
}

}  // namespace
}  // namespace zarvik
