#include "open_tool_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "console.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {
namespace {

// Enough of a datagram to tell a probe from a frame and a block's offset.
constexpr std::size_t kTracedBytes = 24;

// One line on standard error per datagram, for -v.
void TraceDatagram(const TDatagramTrace& datagram) {
  // The caller may still read errno for a failed send.
  const int savedErrno = errno;
  const auto* data = static_cast<const std::uint8_t*>(datagram.Data);
  const std::size_t shown = std::min<std::size_t>(datagram.Length, kTracedBytes);
  std::string bytes = shown == 0 ? "" : fmt::format(" {:02X}", fmt::join(data, data + shown, " "));
  if (shown < datagram.Length) {
    bytes += " ...";
  }
  const std::string line =
      std::string(datagram.Sent ? (datagram.Failed ? "not sent to " : "sent to ")
                                : "received from ") +
      FormatEndpoint(datagram.Peer) + " (" + std::to_string(datagram.Length) + " bytes):" + bytes +
      "\n";
  std::fputs(line.c_str(), stderr);
  errno = savedErrno;
}

}  // namespace

std::unique_ptr<service::TToolHost> OpenToolHost(const TOutputOptions& output,
                                                 std::vector<std::uint32_t> chosenInterfaces) {
  TLinkHostOptions options;
  options.Link.ChosenInterfaces = std::move(chosenInterfaces);
  options.Interrupted = Interrupted;
  if (output.Verbose) {
    options.Link.OnDatagram = TraceDatagram;
  }
  service::TToolHostOpening opening = service::TToolHost::Open(std::move(options));
  if (!opening.Host) {
    ReportError("cannot listen on UDP port " + std::to_string(opening.UnboundPort) +
                ": it is taken, most likely by another zarvik-fw or the updater window; "
                "close it and try again");
  }
  return std::move(opening.Host);
}

}  // namespace zarvik::cli
