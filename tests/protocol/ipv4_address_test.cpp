#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zarvik/protocol/ipv4_address.h"
#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

TIpv4Address Dotted(const char* text) {
  return TIpv4Address(ParseInetAddr(text).value());
}

TEST(Ipv4Address, KeepsNetworkOrderAsTheSocketLayerHoldsIt) {
  const TIpv4Address address = TIpv4Address::FromNumbers({192, 168, 66, 1});
  const std::uint32_t networkOrder = address.NetworkOrder();
  std::uint8_t bytes[4] = {};
  std::memcpy(bytes, &networkOrder, sizeof bytes);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(address, Dotted("192.168.66.1"));
  EXPECT_EQ(TIpv4Address(networkOrder), address);
}

TEST(Ipv4Address, WritesDottedDecimal) {
  const struct {
    TIpv4Address Address;
    const char* Text;
  } cases[] = {
      {TIpv4Address::FromNumbers({192, 168, 66, 1}), "192.168.66.1"},
      {TIpv4Address(), "0.0.0.0"},
      {TIpv4Address::FromNumbers({255, 255, 255, 255}), "255.255.255.255"},
      {Dotted("010.0.0.7"), "8.0.0.7"},  // the octal part written plainly
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(testCase.Address.Text(), testCase.Text);
  }
}

TEST(Ipv4Address, OrdersByTheDottedNumbersFirstToLast) {
  // Each pair is in order; read as a little-endian number the later one is
  // smaller, so a sort by the raw value would put them the wrong way round.
  const struct {
    const char* Lower;
    const char* Higher;
  } cases[] = {
      {"192.168.66.1", "192.168.67.0"},   // third number first
      {"9.255.255.255", "10.0.0.0"},      // first number first
      {"10.0.0.255", "10.0.1.0"},         // one apart across a carry
      {"192.168.66.2", "192.168.66.10"},  // numeric, not as text
  };
  for (const auto& testCase : cases) {
    EXPECT_LT(Dotted(testCase.Lower), Dotted(testCase.Higher)) << testCase.Lower;
    EXPECT_GT(Dotted(testCase.Higher), Dotted(testCase.Lower)) << testCase.Higher;
  }
  EXPECT_EQ(Dotted("10.0.0.7") <=> Dotted("10.0.0.7"), std::strong_ordering::equal);

  std::vector<TIpv4Address> addresses{Dotted("192.168.66.10"), Dotted("10.0.0.1"),
                                      Dotted("192.168.66.2"), Dotted("172.16.0.1")};
  std::sort(addresses.begin(), addresses.end());
  std::vector<std::string> texts;
  for (const TIpv4Address& address : addresses) {
    texts.push_back(address.Text());
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"10.0.0.1", "172.16.0.1", "192.168.66.2", "192.168.66.10"}));
}

}  // namespace
}  // namespace zarvik
