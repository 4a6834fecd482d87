// The --target texts of a run, checked before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zarvik/protocol/target.h"

namespace zarvik::cli {

struct TTarget {
  std::string Text;  // as handed to the link
  TDestination Destination;
};

// "a.b.c.d" or "a.b.c.d:port". A scoreboard listens at 2309, so its target
// gets that port unless one is given. Reports the first text that is no
// address and answers nothing then.
std::optional<TTarget> ParseTargetText(const std::string& text, bool scoreboard);
std::optional<std::vector<TTarget>> ParseTargets(const std::vector<std::string>& texts,
                                                 bool scoreboard);

}  // namespace zarvik::cli
