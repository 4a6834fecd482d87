/*
 * Checks that an endpoint prints as dotted address, colon and decimal port, and that equality
 * needs both parts to match.
 */
#include <gtest/gtest.h>

#include <optional>

#include "zarvik/protocol/endpoint.h"
#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

TIpv4Address Address(const char* dotted) {
  return TIpv4Address(ParseInetAddr(dotted).value());
}

TEST(Endpoint, FormatsAddressInNetworkOrderAndPortInHostOrder) {
  const struct {
    TEndpoint Endpoint;
    const char* Text;
  } cases[] = {
      {{Address("192.168.66.1"), 1309}, "192.168.66.1:1309"},
      {{Address("10.0.0.7"), 65535}, "10.0.0.7:65535"},
      {{Address("0.0.0.0"), 0}, "0.0.0.0:0"},
      {{Address("255.1.2.254"), 256}, "255.1.2.254:256"},
  };
  // A byte-swapped port would show here: 256 would print as 1, and 1309 as 7429.
  for (const auto& testCase : cases) {
    EXPECT_EQ(FormatEndpoint(testCase.Endpoint), testCase.Text);
  }
}

TEST(Endpoint, EqualOnlyWhenAddressAndPortAre) {
  const TEndpoint device{TIpv4Address(Address("192.168.66.1")), 1309};
  EXPECT_EQ(device, (TEndpoint{TIpv4Address(Address("192.168.66.1")), 1309}));
  // Each unequal pair differs in one part only.
  EXPECT_NE(device, (TEndpoint{TIpv4Address(Address("192.168.66.1")), 2309}));
  EXPECT_NE(device, (TEndpoint{TIpv4Address(Address("192.168.66.2")), 1309}));
  // "None" is no endpoint at all, not the zero endpoint.
  EXPECT_NE(std::optional<TEndpoint>(), std::optional<TEndpoint>(TEndpoint{}));
}

}  // namespace
}  // namespace zarvik
