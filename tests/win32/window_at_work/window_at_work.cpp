// The updater's Win32 window flashing a decoder on the test LAN, until code
// outside the class library destroys the window with DestroyWindow in the
// middle of the transfer, as a tool that kills windows does: WM_DESTROY
// without WM_CLOSE. Right after that call a marker text goes to the decoder,
// so the simulator's log shows whatever the window sent after its window was
// gone. A window on another thread cannot be destroyed, so this is done on
// the window's own, from a timer of the system's.
// Usage: zarvik-window-at-work IMAGE
// Exit status: the updater's; 3 when the flash could not be started.
#include <cstdio>
#include <memory>
#include <string>

#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/net/udp.h"
#include "zarvik/testing/observed_form.h"
#include "zarvik/testing/run_until.h"

// Last: its macros (AddForm) would rename the class library's names above.
#include <windows.h>

namespace {

using zarvik::testing::RunUntil;

constexpr char kMarker[] = "zarvik-window-destroyed";

int Fail(const char* what) {
  std::fprintf(stderr, "zarvik-window-at-work: %s\n", what);
  return 3;
}

// Once blocks flow, as the progress bar shows.
void CALLBACK DestroyOnceWriting(::HWND, UINT, UINT_PTR timer, DWORD) {
  if (mainForm->pbProgress->Position() == 0) {
    return;
  }
  KillTimer(nullptr, timer);
  DestroyWindow(FindWindowW(L"ZarvikForm", nullptr));
  const zarvik::net::SocketHandle socket = zarvik::net::OpenUdp();
  zarvik::net::SendTo(
      socket, kMarker, sizeof kMarker - 1,
      zarvik::TEndpoint{zarvik::TIpv4Address(zarvik::net::Ipv4(192, 168, 66, 1)), 1309});
  zarvik::net::Close(socket);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return Fail("usage: zarvik-window-at-work IMAGE");
  }
  zarvik::net::Startup();
  auto application = std::make_unique<vcl::TApplication>(vcl::win32::Backend());
  TObservedForm* form = nullptr;
  application->CreateForm(form);
  mainForm = form;
  form->Show();
  // Edit2 stays empty: the window's default device is the decoder.
  if (!RunUntil([&] { return !form->States.empty(); })) {
    return Fail("the window never handled a report of the decoder");
  }
  form->sSpeedButton1->Click();
  if (!RunUntil([&] { return form->LastStateWord && (*form->LastStateWord & 0x8000) != 0; })) {
    return Fail("the decoder never reported update mode");
  }
  // As the open dialog would.
  form->openDialog->FileName = vcl::FromUtf8(argv[1]);
  if (!zarvik::update::ImageLoadMessage(form->FImage.LoadFile(form->openDialog->FileName))
           .empty()) {
    return Fail("the window did not take the image");
  }
  SetTimer(nullptr, 0, 20, DestroyOnceWriting);
  // The transfer waits in a loop of its own inside Run's, as the updater's.
  form->sbErase->Click();
  application->Run();
  application.reset();
  mainForm = nullptr;
  zarvik::net::Cleanup();
  return 0;
}
