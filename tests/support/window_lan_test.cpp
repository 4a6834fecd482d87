#include "zarvik/testing/window_lan_test.h"

#include "device_monitor.h"
#include "main_form.h"
#include "vcl/vcl.h"
#include "zarvik/update/image.h"

namespace zarvik::testing {

void TWindowLanTest::SetUp() {
  TTestLan::SetUp();
  if (IsSkipped()) {
    return;
  }
  vcl::testing::SetMessageBoxHook([this](const vcl::testing::TShownMessageBox& box) {
    MessageBoxShown(box);
    return vcl::idOk;
  });
  vcl::testing::ClearShownMessageBoxes();
  // Process-wide state that each test starts without.
  LinkTimedOut = 0;
  update::ImageSize = 0;
  new vcl::TApplication(vcl::headless::Backend());
  vcl::Application->CreateForm(FForm);
  mainForm = FForm;
}

void TWindowLanTest::TearDown() {
  if (vcl::Application != nullptr) {
    if (!FForm->Closed()) {
      FForm->Close();
    }
    delete vcl::Application;
    mainForm = nullptr;
    vcl::testing::SetMessageBoxHook(nullptr);
    vcl::testing::SetOpenDialogHook(nullptr);
  }
  TTestLan::TearDown();
}

}  // namespace zarvik::testing
