/*
 * Polls child processes and the files they write, using waitid without reaping and rereading the
 * whole file in each pass. AwaitInFile and AwaitMarkersHandled share this pattern: look for the
 * text, give up if the process has ended, give up at the deadline, sleep briefly. The children
 * stay waitable throughout, so the code that started them still has to reap them.
 */
#include "zarvik/testing/processes.h"

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "zarvik/protocol/endpoint.h"

namespace zarvik::testing {
namespace {

using std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kMarkerResendInterval = std::chrono::milliseconds(500);

// A file that cannot be opened reads as empty, so a wait may begin before its writer has created
// the file.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

// A failing waitid, as for a child that was already reaped, counts as ended, so that no wait goes
// on for a process that cannot be observed.
bool HasEnded(pid_t child) {
  // With WNOHANG a running child also gives 0; the process id left at zero is what tells it from
  // an ended one.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

std::optional<siginfo_t> AwaitEnd(pid_t child) {
  const auto giveUp = steady_clock::now() + kProcessDeadline;
  while (steady_clock::now() < giveUp) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      // No result therefore also stands for a child that cannot be waited for, not just for the
      // deadline.
      return std::nullopt;
    }
    if (info.si_pid != 0) {
      return info;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::nullopt;
}

::testing::AssertionResult AwaitInFile(const std::string& path, const std::string& part,
                                       pid_t writer) {
  const auto giveUp = steady_clock::now() + kProcessDeadline;
  while (FileText(path).find(part) == std::string::npos) {
    if (HasEnded(writer)) {
      // It may have written the part just before it ended.
      if (FileText(path).find(part) != std::string::npos) {
        break;
      }
      return ::testing::AssertionFailure() << path << " lacks " << part << ": its writer ended";
    }
    if (steady_clock::now() >= giveUp) {
      return ::testing::AssertionFailure()
             << path << " lacks " << part << " after " << kProcessDeadline.count() << " s";
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AwaitMarkersHandled(net::SocketHandle socket, const std::string& log,
                                               const std::vector<TEndpoint>& endpoints,
                                               pid_t simulator) {
  // Counts on across calls, so a marker logged for an earlier call cannot satisfy a later one.
  static int counter = 0;
  std::vector<std::string> markers;
  for (std::size_t index = 0; index < endpoints.size(); ++index) {
    markers.push_back("zarvik-test-marker-" + std::to_string(++counter));
  }
  const auto giveUp = steady_clock::now() + kProcessDeadline;
  // Already due, so the first pass sends every marker.
  auto resend = steady_clock::now();
  for (;;) {
    const std::string text = FileText(log);
    bool allLogged = true;
    for (std::size_t index = 0; index < endpoints.size(); ++index) {
      // The closing quote is part of the search: without it marker 1 would be found inside marker
      // 10.
      if (text.find("\"text\":\"" + markers[index] + "\"") != std::string::npos) {
        continue;
      }
      allLogged = false;
      if (steady_clock::now() >= resend) {
        net::SendTo(socket, markers[index].data(), markers[index].size(), endpoints[index]);
      }
    }
    if (allLogged) {
      return ::testing::AssertionSuccess();
    }
    if (steady_clock::now() >= resend) {
      // Moved on only after the loop, so that one pass can send to all endpoints still
      // outstanding.
      resend = steady_clock::now() + kMarkerResendInterval;
    }
    if (HasEnded(simulator)) {
      return ::testing::AssertionFailure() << "the simulator ended before it logged the markers";
    }
    if (steady_clock::now() >= giveUp) {
      return ::testing::AssertionFailure()
             << "the simulator did not log the markers within " << kProcessDeadline.count() << " s";
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace zarvik::testing
