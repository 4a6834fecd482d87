// An Xvfb of the test's own, so the window never reaches a real screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

class TPrivateDisplay {
 public:
  // Starts Xvfb on the first display number no other server holds; Ready()
  // is false when Xvfb is not installed or does not start, and Problem()
  // says which.
  TPrivateDisplay();
  ~TPrivateDisplay();
  TPrivateDisplay(const TPrivateDisplay&) = delete;
  TPrivateDisplay& operator=(const TPrivateDisplay&) = delete;

  bool Ready() const { return !FName.empty(); }
  // Xvfb is there, whether or not it started.
  bool Installed() const { return FInstalled; }
  const std::string& Problem() const { return FProblem; }
  // ":N", for DISPLAY.
  const std::string& Name() const { return FName; }

 private:
  enum class TStart { Ready, Taken, Failed };
  TStart StartOn(int number, std::chrono::steady_clock::time_point giveUp);

  pid_t FServer = -1;
  std::string FName;
  std::string FProblem;
  bool FInstalled = true;
};
