// The updater's window on the headless backend with a clock the test drives.
// The device link is not started: tests post the link's reports themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "device_monitor.h"
#include "main_form.h"
#include "vcl/backends.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/net/udp.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/testing/temporary_directory.h"

namespace window_test {

inline std::uint32_t Address(std::uint8_t last) {
  return zarvik::net::Ipv4(192, 168, 66, last);
}

inline void PostReport(std::uint16_t kind, std::uint16_t value, std::uint32_t address) {
  vcl::PostMessageA(mainForm->Handle(), zarvik::WM_DEVICE_REPORT,
                    zarvik::MakeReportWParam(kind, value), static_cast<std::intptr_t>(address));
  vcl::Application->ProcessMessages();
}

inline void PostState(std::uint16_t stateWord, std::uint32_t address) {
  PostReport(zarvik::REPORT_STATE, stateWord, address);
}

inline std::string StatusText() {
  return vcl::ToUtf8(mainForm->mainStatusBar->Panel(0).Text);
}

inline std::vector<std::string> ListEntries() {
  std::vector<std::string> entries;
  for (int index = 0; index < mainForm->cbIpList->ItemCount(); ++index) {
    entries.push_back(vcl::ToUtf8(mainForm->cbIpList->Item(index)));
  }
  return entries;
}

class TWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::SetClock(&FClock);
    vcl::testing::SetMessageBoxHook(
        [](const vcl::testing::TShownMessageBox&) { return vcl::idOk; });
    vcl::testing::ClearShownMessageBoxes();
    // Flashes of other tests leave nothing for this window to name at its start.
    setenv("ZARVIK_FLASH_HISTORY", (FHistoryFolder.Path() / "flash-history").c_str(), 1);
    new vcl::TApplication(vcl::headless::Backend());
    vcl::Application->CreateForm(mainForm);
  }

  void TearDown() override {
    delete vcl::Application;
    mainForm = nullptr;
    vcl::testing::SetMessageBoxHook(nullptr);
    vcl::SetClock(nullptr);
  }

  // Lets `milliseconds` pass in small steps, so every timer tick on the way runs.
  void Pass(std::int64_t milliseconds) {
    for (std::int64_t passed = 0; passed < milliseconds; passed += kStep) {
      FClock.Advance(kStep);
      vcl::Application->ProcessMessages();
    }
  }

  static constexpr std::int64_t kStep = 100;
  vcl::TDrivenClock FClock;
  zarvik::testing::TTemporaryDirectory FHistoryFolder;
};

}  // namespace window_test
