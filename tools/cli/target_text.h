// A --target text read: pure, so that the fuzzer runs it as the tool does.
#pragma once

#include <string>
#include <variant>

#include "zarvik/protocol/strict_target.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {

struct TTarget {
  // The address really used, written back plainly ("10.0.0.7", or
  // "10.0.0.7:2309" off the main port): every line about the device names it,
  // and the link reads it.
  std::string Text;
  TEndpoint Destination;
};

// As ParseStrictTarget reads it. A scoreboard listens at 2309, so its target
// gets that port unless one is given. Answers the target, or why the text is
// refused.
std::variant<TTarget, std::string> ReadTargetText(const std::string& text, bool scoreboard);

}  // namespace zarvik::cli
