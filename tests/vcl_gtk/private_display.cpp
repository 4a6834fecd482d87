#include "private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

TPrivateDisplay::TPrivateDisplay() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    return;
  }
  FServer = fork();
  if (FServer == 0) {
    close(pipe_ends[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    dup2(quiet, STDOUT_FILENO);
    const std::string fd = std::to_string(pipe_ends[1]);
    // -displayfd: the server takes a free display number and writes it here.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "800x600x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string number;
  char digit = 0;
  while (FServer > 0 && read(pipe_ends[0], &digit, 1) == 1 && digit != '\n') {
    number += digit;
  }
  close(pipe_ends[0]);
  if (!number.empty()) {
    FName = ":" + number;
  }
}

TPrivateDisplay::~TPrivateDisplay() {
  if (FServer > 0) {
    kill(FServer, SIGTERM);
    waitpid(FServer, nullptr, 0);
  }
}
