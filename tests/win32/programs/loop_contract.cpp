// The loop's contract on the Win32 backend, run under Wine by
// tests/win32/wine-loop-contract: the chain of wakes of tests/vcl in the
// application's loop, a nested ProcessMessages and a message box, each to its
// end; and, for the script to hold the system menu or the title bar meanwhile,
// a window whose chain goes on until it is closed, a line per act.
//   zarvik-loop-contract plain|nested|box LOG   writes "ok" or what was lost
//   zarvik-loop-contract window LOG             writes "acted N" per act
// Without the printer API, whose AddForm macro would rename the application's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "vcl/backends.h"
#include "vcl/forms.h"
#include "zarvik/testing/run_until.h"
#include "zarvik/testing/wake_chain.h"

namespace {

using zarvik::testing::TChainLoop;

constexpr int kLinks = 50;
constexpr wchar_t kBoxCaption[] = L"Контракт цикла";

void CloseBox() {
  if (HWND box = FindWindowW(L"#32770", kBoxCaption)) {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

int RunToEnd(TChainLoop loop, const char* name, std::FILE* log) {
  const bool ended = zarvik::testing::RunChain(loop, kLinks, zarvik::testing::kHangGuard, CloseBox);
  if (ended) {
    std::fprintf(log, "ok\n");
  } else {
    std::fprintf(log, "a wake armed from a handler was lost in %s\n", name);
  }
  return ended ? 0 : 1;
}

int RunWindow(std::FILE* log) {
  vcl::TForm* form = nullptr;
  vcl::Application->CreateForm(form);
  form->SetCaption(u"Zarvik loop contract");
  form->SetClientSize(320, 120);
  zarvik::testing::TWakeChain chain(0, [log](int acted) {
    std::fprintf(log, "acted %d\n", acted);
    std::fflush(log);
  });
  vcl::TMessageTarget start([&](vcl::TMessage&) { chain.Arm(); });
  vcl::PostMessageA(start.Handle(), 0x8002, 0, 0);
  vcl::Application->Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zarvik-loop-contract plain|nested|box|window LOG\n");
    return 2;
  }
  std::FILE* log = std::fopen(argv[2], "w");
  if (log == nullptr) {
    std::fprintf(stderr, "zarvik-loop-contract: cannot write %s\n", argv[2]);
    return 2;
  }
  const std::string mode = argv[1];
  int status = 2;
  {
    auto application = std::make_unique<vcl::TApplication>(vcl::win32::Backend());
    if (mode == "plain") {
      status = RunToEnd(TChainLoop::Plain, "the application's loop", log);
    } else if (mode == "nested") {
      status = RunToEnd(TChainLoop::Nested, "a nested ProcessMessages", log);
    } else if (mode == "box") {
      status = RunToEnd(TChainLoop::Box, "a message box", log);
    } else if (mode == "window") {
      status = RunWindow(log);
    } else {
      std::fprintf(stderr, "zarvik-loop-contract: no mode %s\n", argv[1]);
    }
  }
  std::fclose(log);
  return status;
}
