/*
 * Runs ParseStrictTarget over a table of texts, each paired with the endpoint or the refusal it
 * must give. Both outcomes share one variant, so a single comparison covers them: the same
 * alternative must be held, with equal contents. Small helpers build the expected values, and
 * Describe turns either outcome into text for the failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "zarvik/protocol/strict_target.h"
#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

using namespace std::string_literals;

using TResult = std::variant<TEndpoint, TStrictTargetRefusal>;

TResult Endpoint(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                 std::uint16_t port) {
  return TEndpoint{TIpv4Address::FromNumbers({a, b, c, d}), port};
}

// The empty braces leave Meant at the default address, which Describe prints as 0.0.0.0.
TResult Refused(TStrictTargetFault fault) {
  return TStrictTargetRefusal{fault, {}};
}

TResult LeadingZero(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return TStrictTargetRefusal{TStrictTargetFault::LeadingZero,
                              TIpv4Address::FromNumbers({a, b, c, d})};
}

std::string Describe(const TResult& result) {
  if (const auto* endpoint = std::get_if<TEndpoint>(&result)) {
    return FormatEndpoint(*endpoint);
  }
  // get_if returned null, so the variant holds its other alternative and std::get cannot throw
  // here.
  const TStrictTargetRefusal& refusal = std::get<TStrictTargetRefusal>(result);
  // The fault appears as its enumerator's number.
  return "refused " + std::to_string(static_cast<int>(refusal.Fault)) + " meaning " +
         refusal.Meant.Text();
}

TEST(ParseStrictTarget, TakesOnlyFourPlainNumbersAndAPortFrom1To65535) {
  constexpr auto kNotAnAddress = TStrictTargetFault::NotAnAddress;
  constexpr auto kBadPort = TStrictTargetFault::BadPort;
  const struct {
    std::string Text;
    TResult Expected;
  } cases[] = {
      {"192.168.66.1", Endpoint(192, 168, 66, 1, 4000)},  // the default port
      {"0.0.0.0", Endpoint(0, 0, 0, 0, 4000)},            // judged as a destination later
      {"255.255.255.255", Endpoint(255, 255, 255, 255, 4000)},
      {"10.0.0.7:1", Endpoint(10, 0, 0, 7, 1)},
      {"10.0.0.7:65535", Endpoint(10, 0, 0, 7, 65535)},
      {"10.0.0.7:02309", Endpoint(10, 0, 0, 7, 2309)},  // five digits, zeros and all
      // Numbers: 0-255, decimal digits only, four of them.
      {"192.168.66.256", Refused(kNotAnAddress)},
      {"192.168.66.1000", Refused(kNotAnAddress)},
      {"1.2.3.99999999999", Refused(kNotAnAddress)},  // too long to mean anything
      {"192.168.66", Refused(kNotAnAddress)},
      {"10.0.0.8.9", Refused(kNotAnAddress)},
      {"192.168.661", Refused(kNotAnAddress)},
      {"10..0.7", Refused(kNotAnAddress)},
      {"10.0.0.", Refused(kNotAnAddress)},
      {"0x7f.0.0.1", Refused(kNotAnAddress)},
      {"+10.0.0.7", Refused(kNotAnAddress)},
      {"192.168.66.x", Refused(kNotAnAddress)},
      // Leading zeros: the address meant is named.
      {"192.168.66.010", LeadingZero(192, 168, 66, 10)},
      {"00.0.0.7", LeadingZero(0, 0, 0, 7)},
      {"10.0.0.0007:99999", LeadingZero(10, 0, 0, 7)},  // before the port's fault
      {"010.0.0.256", Refused(kNotAnAddress)},
      // Ports.
      {"10.0.0.7:0", Refused(kBadPort)},
      {"10.0.0.7:65536", Refused(kBadPort)},
      {"10.0.0.7:002309", Refused(kBadPort)},  // six digits
      {"10.0.0.7:", Refused(kBadPort)},
      {"10.0.0.7:-1", Refused(kBadPort)},
      {"10.0.0.7:1309:1", Refused(kBadPort)},
      // Trailing junk, which the window's parser reads past.
      {"10.0.0.7:2309x", Refused(kBadPort)},
      {"10.0.0.7x", Refused(kNotAnAddress)},
      {"10.0.0.7\0"s, Refused(kNotAnAddress)},
      // White space anywhere.
      {" 10.0.0.7", Refused(kNotAnAddress)},
      {"10.0.0.7 ", Refused(kNotAnAddress)},
      {"10.0. 0.7", Refused(kNotAnAddress)},
      {"10.0.0.7: 2309", Refused(kBadPort)},
      {"10.0.0.7:2309\n", Refused(kBadPort)},
      // Nothing.
      {"", Refused(kNotAnAddress)},
      {":1309", Refused(kNotAnAddress)},
  };
  for (const auto& testCase : cases) {
    // No text in the table writes port 4000, so an endpoint with that port shows that the default
    // was used.
    const TResult result = ParseStrictTarget(testCase.Text, 4000);
    EXPECT_EQ(result, testCase.Expected) << '"' << testCase.Text << "\" gave " << Describe(result)
                                         << ", not " << Describe(testCase.Expected);
  }
}

}  // namespace
}  // namespace zarvik
