// The --target texts of a run, checked before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "target_text.h"

namespace zarvik::cli {

// As ReadTargetText reads them, and each one device: no broadcast, multicast
// or unspecified address. Reports the first text refused and answers nothing
// then.
std::optional<TTarget> ParseTargetText(const std::string& text, bool scoreboard);
std::optional<std::vector<TTarget>> ParseTargets(const std::vector<std::string>& texts,
                                                 bool scoreboard);

}  // namespace zarvik::cli
