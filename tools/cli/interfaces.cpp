/*
 * Passes the --interface names to the service's lookup and turns its answer into an optional. An
 * unknown name is reported along with the adapters that could have been chosen.
 */
#include "interfaces.h"

#include <variant>

#include "console.h"
#include "output.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {
namespace {

std::string Listed(const std::vector<TProbedNetwork>& networks) {
  std::string list;
  for (const TProbedNetwork& network : networks) {
    list += (list.empty() ? "" : ", ") +
            (network.Interface.empty() ? "" : network.Interface + " ") +
            FormatInetAddr(network.Address);
  }
  return list.empty() ? "none is up that can broadcast" : list;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> ChosenInterfaces(const std::vector<std::string>& names) {
  auto chosen = service::ChosenInterfaces(names);
  if (const auto* unknown = std::get_if<service::TUnknownAdapter>(&chosen)) {
    // `unknown` points into `chosen`, so the message is built while that is still intact.
    ReportError("--interface " + ShownName(unknown->Name) +
                ": no such adapter that is up and can broadcast; the adapters: " +
                Listed(unknown->Networks));
    return std::nullopt;
  }
  // Moves the addresses out of the variant instead of copying them.
  return std::get<std::vector<std::uint32_t>>(std::move(chosen));
}

}  // namespace zarvik::cli
