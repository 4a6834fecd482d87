// The updater's window on the headless backend with its device link on the
// private test LAN. SetUp builds the LAN and makes the window (not yet shown:
// Show starts the link); TearDown closes it and removes the LAN. Message boxes
// are answered with OK and reach MessageBoxShown first. Each test has a flash
// history of its own, HistoryFile().
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "observed_form.h"
#include "vcl/testing.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/test_lan.h"

namespace zarvik::testing {

class TWindowLanTest : public TTestLan {
 protected:
  void SetUp() override;
  void TearDown() override;

  virtual void MessageBoxShown(const vcl::testing::TShownMessageBox& box) { (void)box; }
  std::filesystem::path HistoryFile() const { return FHistoryFolder.Path() / "flash-history"; }
  // The simulator `devsim` in the devices' namespace with `devices` as
  // KIND@ADDRESS[,FAULT...], reporting twice a second, storing the images it
  // takes in `images` and logging to `log`; killed at teardown.
  pid_t SpawnSimulator(const std::string& devsim, const std::filesystem::path& images,
                       const std::filesystem::path& log, const std::vector<std::string>& devices);

  TObservedForm* FForm = nullptr;

 private:
  TTemporaryDirectory FHistoryFolder;
};

}  // namespace zarvik::testing
