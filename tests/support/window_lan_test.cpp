/*
 * Puts the updater's window on top of the test LAN. The base SetUp comes first, so the application
 * and its form are made on a thread already inside the host namespace; teardown runs the other
 * way, with the window gone before the LAN is.
 */
#include "zarvik/testing/window_lan_test.h"

#include <cstdlib>

#include "main_form.h"
#include "vcl/backends.h"
#include "vcl/vcl.h"

namespace zarvik::testing {

void TWindowLanTest::SetUp() {
  TTestLan::SetUp();
  // A skip returns only from the base SetUp, so it has to be checked here as well.
  if (IsSkipped()) {
    return;
  }
  vcl::testing::SetMessageBoxHook([this](const vcl::testing::TShownMessageBox& box) {
    MessageBoxShown(box);
    return vcl::idOk;
  });
  vcl::testing::ClearShownMessageBoxes();
  // Set before the form is created, so the window finds this test's history from its start.
  setenv("ZARVIK_FLASH_HISTORY", HistoryFile().c_str(), 1);
  new vcl::TApplication(vcl::headless::Backend());
  vcl::Application->CreateForm(FForm);
  mainForm = FForm;
}

pid_t TWindowLanTest::SpawnSimulator(const std::string& devsim, const std::filesystem::path& images,
                                     const std::filesystem::path& log,
                                     const std::vector<std::string>& devices) {
  std::vector<std::string> argv{devsim,        "--host",        kTestLanHostAddress,
                                "--image-dir", images.string(), "--state-interval-ms",
                                "500",         "--log",         log.string()};
  for (const std::string& device : devices) {
    argv.push_back("--device");
    argv.push_back(device);
  }
  return SpawnInDevices(argv);
}

void TWindowLanTest::TearDown() {
  // After a skip there is no application, and FForm is still null.
  if (vcl::Application != nullptr) {
    if (!FForm->Closed()) {
      FForm->Close();
    }
    delete vcl::Application;
    mainForm = nullptr;
    vcl::testing::SetMessageBoxHook(nullptr);
    // SetUp installs no such hook, but a test may; clearing it keeps it from reaching the next
    // test.
    vcl::testing::SetOpenDialogHook(nullptr);
  }
  TTestLan::TearDown();
}

}  // namespace zarvik::testing
