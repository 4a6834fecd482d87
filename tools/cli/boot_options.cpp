#include "boot_options.h"

#include <fmt/format.h>

#include <string>

namespace zarvik::cli {
namespace {

std::string Hex(std::uint32_t value) {
  return fmt::format("0x{:08X}", value);
}

std::string BootTokenError(std::string& token) {
  return IsBootToken(token)
             ? std::string()
             : "a boot token is two lower-case letters and four digits: \"" + token + "\"";
}

}  // namespace

void AddBootOptions(CLI::App& app, TBootSettings& boot) {
  const CLI::Validator bootToken(BootTokenError, "");
  app.add_option("--guard1", boot.GuardWord1, "first guard word of CMD_ENTER_BOOT")
      ->default_str(Hex(boot.GuardWord1))
      ->group("Update mode");
  app.add_option("--guard2", boot.GuardWord2, "second guard word of CMD_ENTER_BOOT")
      ->default_str(Hex(boot.GuardWord2))
      ->group("Update mode");
  app.add_option("--console-token", boot.ConsoleToken, "console boot token (e.g. ab1234)")
      ->capture_default_str()
      ->check(bootToken)
      ->group("Update mode");
  app.add_option("--scoreboard-token", boot.ScoreboardToken, "scoreboard boot token")
      ->capture_default_str()
      ->check(bootToken)
      ->group("Update mode");
}

}  // namespace zarvik::cli
