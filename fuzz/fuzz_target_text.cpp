// Target texts as the operator types them, read by the window's lenient parser
// and by the command line's strict one. Beside the sanitizers, the checks are
// that every accepted address prints as a dotted text that reads back the
// same; that a text without a colon is read as a plain address; that every
// text the strict parser takes, written back, reads strictly as the same
// destination, and leniently as well unless it is the all-ones address the
// window refuses; and that a leading zero's refusal names an address the
// strict parser takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "zarvik/protocol/strict_target.h"
#include "zarvik/protocol/target.h"

namespace {

constexpr std::uint16_t kDefaultPort = 4000;

void CheckLenient(std::string_view text) {
  const auto address = zarvik::ParseInetAddr(text);
  if (address && zarvik::ParseInetAddr(zarvik::FormatInetAddr(*address)) != address) {
    std::abort();
  }
  const auto destination = zarvik::ParseTarget(text);
  if (text.find(':') == std::string_view::npos) {
    const bool same = destination
                          ? address && destination->Address == zarvik::TIpv4Address(*address) &&
                                destination->Port == zarvik::kMainPort
                          : !address;
    if (!same) {
      std::abort();
    }
  }
}

void CheckStrict(std::string_view text) {
  const auto read = zarvik::ParseStrictTarget(text, kDefaultPort);
  if (const auto* refusal = std::get_if<zarvik::TStrictTargetRefusal>(&read)) {
    if (refusal->Fault == zarvik::TStrictTargetFault::LeadingZero &&
        !std::holds_alternative<zarvik::TEndpoint>(
            zarvik::ParseStrictTarget(refusal->Meant.Text(), kDefaultPort))) {
      std::abort();
    }
    return;
  }
  const zarvik::TEndpoint destination = std::get<zarvik::TEndpoint>(read);
  const std::string written = zarvik::FormatEndpoint(destination);
  if (zarvik::ParseStrictTarget(written, kDefaultPort) != read) {
    std::abort();
  }
  const bool allOnes = destination.Address == zarvik::TIpv4Address(0xFFFFFFFFu);
  if (!allOnes && zarvik::ParseTarget(written) != destination) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckLenient(text);
  CheckStrict(text);
  return 0;
}
