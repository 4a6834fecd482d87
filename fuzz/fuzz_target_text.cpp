// Target texts as the operator types them. Beside the sanitizers, the checks
// are that every accepted address prints as a dotted text that reads back the
// same, and that a text without a colon is read as a plain address.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarvik/protocol/target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto address = zarvik::ParseInetAddr(text);
  if (address && zarvik::ParseInetAddr(zarvik::FormatInetAddr(*address)) != address) {
    std::abort();
  }
  const auto destination = zarvik::ParseTarget(text);
  if (text.find(':') == std::string_view::npos) {
    const bool same = destination ? address && destination->Address == *address &&
                                        destination->Port == zarvik::kMainPort
                                  : !address;
    if (!same) {
      std::abort();
    }
  }
  return 0;
}
