// zarvik-fw's command line as anyone may type it: the words are the input
// split at its NUL bytes, as argv cannot hold one. Beside the sanitizers, the
// checks are that every word list is taken or refused in one line of the
// tool's own words and never with an exception; that a list taken has chosen
// a subcommand to run; that parsing it again gives the same; and that every
// target a command names is written back as a text that reads as the same
// device.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "target_text.h"

namespace {

using namespace zarvik::cli;

// More words than anyone types only slow the search down.
constexpr std::size_t kMostWords = 64;

std::vector<std::string> Words(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t index = 0; index < size && words.size() <= kMostWords; ++index) {
    if (data[index] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[index]);
    }
  }
  return words;
}

void CheckTarget(const std::string& text, bool scoreboard) {
  const auto target = ReadTargetText(text, scoreboard);
  if (const auto* read = std::get_if<TTarget>(&target)) {
    const auto again = ReadTargetText(read->Text, scoreboard);
    const auto* reread = std::get_if<TTarget>(&again);
    if (reread == nullptr || reread->Text != read->Text ||
        reread->Destination != read->Destination) {
      std::abort();
    }
  } else if (std::get<std::string>(target).empty()) {
    std::abort();
  }
}

void CheckTargets(const TCommandLine& line) {
  for (const std::string& text : line.Flash.Targets) {
    CheckTarget(text, line.Flash.ScoreboardName.has_value());
  }
  for (const std::string& text : line.History.Targets) {
    CheckTarget(text, false);
  }
  CheckTarget(line.Reset.Target, false);
  CheckTarget(line.Gps.Target, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = Words(data, size);
  const auto parsed = ParseCommandLine(words);
  if (const auto* bad = std::get_if<TBadArguments>(&parsed);
      bad != nullptr && (bad->Message.empty() || bad->Message.find('\n') != std::string::npos)) {
    std::abort();
  }
  if (ParseCommandLine(words).index() != parsed.index()) {
    std::abort();
  }
  if (const auto* line = std::get_if<TCommandLine>(&parsed)) {
    if (line->Run == nullptr) {
      std::abort();
    }
    CheckTargets(*line);
  }
  return 0;
}
