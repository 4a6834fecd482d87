#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "zarvik/protocol/endpoint.h"

namespace zarvik {
namespace {

std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

TEST(Endpoint, FormatsAddressInNetworkOrderAndPortInHostOrder) {
  const struct {
    TEndpoint endpoint;
    const char* text;
  } cases[] = {
      {{Address(192, 168, 66, 1), 1309}, "192.168.66.1:1309"},
      {{Address(10, 0, 0, 7), 65535}, "10.0.0.7:65535"},
      {{Address(0, 0, 0, 0), 0}, "0.0.0.0:0"},
      {{Address(255, 1, 2, 254), 256}, "255.1.2.254:256"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(FormatEndpoint(testCase.endpoint), testCase.text);
  }
}

TEST(Endpoint, EqualOnlyWhenAddressAndPortAre) {
  const TEndpoint device{Address(192, 168, 66, 1), 1309};
  EXPECT_EQ(device, (TEndpoint{Address(192, 168, 66, 1), 1309}));
  EXPECT_NE(device, (TEndpoint{Address(192, 168, 66, 1), 2309}));
  EXPECT_NE(device, (TEndpoint{Address(192, 168, 66, 2), 1309}));
  // "None" is no endpoint at all, not the zero endpoint.
  EXPECT_NE(std::optional<TEndpoint>(), std::optional<TEndpoint>(TEndpoint{}));
}

}  // namespace
}  // namespace zarvik
