// An Xvfb of the test's own, so the window never reaches a real screen.
#pragma once

#include <sys/types.h>

#include <string>

class TPrivateDisplay {
 public:
  // Starts Xvfb on a display number it picks itself; Ready() is false when
  // Xvfb is not installed or does not start, and Problem() says which.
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
  pid_t FServer = -1;
  std::string FName;
  std::string FProblem;
  bool FInstalled = true;
};
