// zarvik-devsim: simulated devices for tests, benchmarks and demonstrations.
#include "eventlog.h"
#include "options.h"
#include "simulator.h"

#include "zarvik/net/udp.h"
#include "zarvik/version.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  using namespace zarvik::devsim;
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  TParseResult parsed = ParseOptions(arguments);
  // Looked at before the error, so --help still works beside a bad --device text.
  if (parsed.Options.Help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  if (parsed.Options.Version) {
    std::printf("zarvik-devsim %s\n", zarvik::kVersion);
    return 0;
  }
  if (!parsed.Error.empty()) {
    std::fprintf(stderr, "zarvik-devsim: %s (see --help)\n", parsed.Error.c_str());
    return 2;
  }
  const TOptions& options = parsed.Options;

  std::FILE* logFile = nullptr;
  if (options.LogFile == "-") {
    logFile = stdout;
  } else if (!options.LogFile.empty()) {
    logFile = std::fopen(options.LogFile.c_str(), "w");
    if (logFile == nullptr) {
      std::fprintf(stderr, "zarvik-devsim: cannot write %s\n", options.LogFile.c_str());
      return 1;
    }
  }
  TNullSink nullSink;
  std::unique_ptr<TJsonLinesLog> fileSink;
  if (logFile != nullptr) {
    fileSink = std::make_unique<TJsonLinesLog>(logFile);
  }
  // The cast gives both branches the same type, so log refers to one of the two sinks and not to a
  // copy.
  TEventSink& log = fileSink ? static_cast<TEventSink&>(*fileSink) : nullSink;

  zarvik::net::Startup();
  // Stays 1 when Open fails.
  int status = 1;
  {
    // The inner scope ends the simulator, and closes its sockets, before the network is shut down
    // and the log file it writes to is closed.
    TSimulator simulator(options, log);
    std::string error;
    if (simulator.Open(error)) {
      status = simulator.Run();
    } else {
      std::fprintf(stderr, "zarvik-devsim: %s\n", error.c_str());
    }
  }
  zarvik::net::Cleanup();
  // stdout was not opened here, so it is not closed here.
  if (logFile != nullptr && logFile != stdout) {
    std::fclose(logFile);
  }
  return status;
}
