// A fresh directory for a test's files, removed with everything in it.
#pragma once

#include <filesystem>

namespace zarvik::testing {

class TTemporaryDirectory {
 public:
  TTemporaryDirectory();
  ~TTemporaryDirectory();
  TTemporaryDirectory(const TTemporaryDirectory&) = delete;
  TTemporaryDirectory& operator=(const TTemporaryDirectory&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace zarvik::testing
