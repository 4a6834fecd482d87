// The flash benchmark's driver, run by scripts/bench-flash on the test network:
// times one whole transfer through the updater's window (headless) and through
// a minimal blocking stop-and-wait client, against the same simulated decoder.
//
//   zarvik_bench_flash make-image PATH SIZE
//   zarvik_bench_flash updater PATH    prints "wall=S cpu=S main=S" (main: the
//                                      window's thread alone)
//   zarvik_bench_flash baseline PATH   the same for the plain client
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "main_form.h"
#include "vcl/backends.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/net/udp.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/testing/image_files.h"
#include "zarvik/testing/observed_form.h"
#include "zarvik/update/boot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 1309;
constexpr long kResendMicroseconds = 3'000'000;

// Of the whole process (`who` RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TMeasure {
  Clock::time_point Wall = Clock::now();
  double Cpu = CpuSeconds();
  double MainThreadCpu = CpuSeconds(RUSAGE_THREAD);
  void Print() const {
    const std::chrono::duration<double> wall = Clock::now() - Wall;
    std::printf("wall=%.3f cpu=%.3f main=%.3f\n", wall.count(), CpuSeconds() - Cpu,
                CpuSeconds(RUSAGE_THREAD) - MainThreadCpu);
  }
};

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int Fail(const char* what) {
  std::fprintf(stderr, "bench-flash: %s\n", what);
  return 1;
}

bool LoopUntil(const std::function<bool()>& done) {
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (!done() && Clock::now() < giveUp) {
    vcl::Application->ProcessMessages();
    vcl::Application->WaitForMessages(20);
  }
  return done();
}

int RunUpdater(const char* path) {
  std::vector<std::string> messages;
  vcl::testing::SetMessageBoxHook([&](const vcl::testing::TShownMessageBox& box) {
    messages.push_back(vcl::ToUtf8(box.Text));
    return vcl::idOk;
  });
  vcl::testing::SetOpenDialogHook([path](vcl::TOpenDialog& dialog) {
    dialog.FileName = vcl::FromUtf8(path);
    return true;
  });
  new vcl::TApplication(vcl::headless::Backend());
  TObservedForm* form = nullptr;
  vcl::Application->CreateForm(form);
  mainForm = form;
  form->Show();
  form->sbSelectFile->Click();
  if (!messages.empty() || !LoopUntil([&] { return form->LastStateWord.has_value(); })) {
    return Fail("no image or no device");
  }
  form->sSpeedButton1->MouseMove(vcl::TShiftState{}, 1, 1);
  form->sSpeedButton1->Click();
  if (!LoopUntil([&] { return form->LastStateWord && (*form->LastStateWord & 0x8000) != 0; })) {
    return Fail("the device did not enter its update mode");
  }
  const TMeasure measure;
  form->sbErase->Click();
  LoopUntil([&] { return !messages.empty(); });
  measure.Print();
  const bool written = messages == std::vector<std::string>{"Запись завершена"};
  form->Close();
  delete vcl::Application;
  return written ? 0 : Fail("the transfer did not end with success");
}

// The simplest client that does the same work: blocking receive, no message loop.
class TStopAndWait {
 public:
  TStopAndWait() : FSocket(zarvik::net::OpenUdp()) {
    zarvik::net::Bind(FSocket, zarvik::TEndpoint{zarvik::TIpv4Address(), kPort});
  }
  ~TStopAndWait() { zarvik::net::Close(FSocket); }
  TStopAndWait(const TStopAndWait&) = delete;
  TStopAndWait& operator=(const TStopAndWait&) = delete;

  void Send(const void* data, std::size_t length) {
    zarvik::net::SendTo(FSocket, data, length,
                        zarvik::TEndpoint{zarvik::TIpv4Address(FDevice), kPort});
  }
  // The value of the next frame with `command`; -1 after `microseconds` without one.
  int Await(std::uint16_t command, long microseconds) {
    const auto giveUp = Clock::now() + std::chrono::microseconds(microseconds);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(giveUp - Clock::now()).count();
      if (left <= 0 || zarvik::net::WaitReadable(FSocket, static_cast<long>(left)) != 1) {
        return -1;
      }
      std::uint8_t buffer[2048];
      zarvik::TEndpoint sender;
      const long length = zarvik::net::ReceiveFrom(FSocket, buffer, sizeof buffer, sender);
      if (length == 20 && zarvik::HasCommandFrameMarkers(buffer) &&
          zarvik::FrameCommand(buffer) == command) {
        return zarvik::FrameValue(buffer);
      }
    }
  }

 private:
  zarvik::net::SocketHandle FSocket;
  std::uint32_t FDevice = zarvik::net::Ipv4(192, 168, 66, 1);
};

bool WriteBlocks(TStopAndWait& client, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> buffer(image);
  buffer.resize((image.size() + 1023) / 1024 * 1024);
  zarvik::BlockFrame frame{};
  for (std::size_t offset = 0; offset < image.size(); offset += 1024) {
    const std::size_t length = std::min<std::size_t>(1024, image.size() - offset);
    zarvik::FillBlockFrame(frame, static_cast<std::uint32_t>(offset),
                           static_cast<std::uint32_t>(length), &buffer[offset]);
    int value = -1;
    while (value < 0) {
      client.Send(frame.data(), frame.size());
      value = client.Await(zarvik::CMD_BLOCK_RESULT, kResendMicroseconds);
    }
    if (value != 0) {
      return false;
    }
    if (length == 1024) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return true;
}

int RunBaseline(const char* path) {
  const std::vector<std::uint8_t> image = ReadFile(path);
  TStopAndWait client;
  const zarvik::CommandFrame enterBoot = zarvik::update::EnterBootFrame();
  const std::string bootText = zarvik::update::ConsoleBootText();
  int state = 0;
  while ((state & 0x8000) == 0) {
    client.Send(enterBoot.data(), enterBoot.size());
    client.Send(bootText.data(), bootText.size());
    state = client.Await(zarvik::CMD_STATE, kResendMicroseconds);
  }
  const TMeasure measure;
  const zarvik::CommandFrame erase = zarvik::MakeCommandFrame(zarvik::CMD_ERASE);
  do {
    client.Send(erase.data(), erase.size());
  } while (client.Await(zarvik::CMD_ERASE, kResendMicroseconds) < 0);
  const bool written = WriteBlocks(client, image);
  const zarvik::CommandFrame reset = zarvik::MakeCommandFrame(zarvik::CMD_RESET);
  client.Send(reset.data(), reset.size());
  measure.Print();
  return written ? 0 : Fail("a block was refused");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  if (mode == "make-image" && argc == 4) {
    const auto size = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
    zarvik::update::testing::WriteImageFile(argv[2], zarvik::update::testing::SealedImage(size, 1));
    return 0;
  }
  if (mode == "updater" && argc == 3) {
    return RunUpdater(argv[2]);
  }
  if (mode == "baseline" && argc == 3) {
    zarvik::net::Startup();
    return RunBaseline(argv[2]);
  }
  std::fprintf(stderr,
               "usage: zarvik_bench_flash make-image PATH SIZE | updater PATH | baseline PATH\n");
  return 2;
}
