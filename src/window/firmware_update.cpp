// The firmware image and the update procedure's handlers of the main window:
// they pass the operator's commands and the device's reports to the update unit.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "main_form.h"
#include "vcl/clock.h"
#include "vcl/forms.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/boot.h"
#include "zarvik/update/image.h"
#include "zarvik/update/requests.h"
#include "zarvik/update/runner.h"
#include "zarvik/update/transfer.h"

namespace update = zarvik::update;

struct TmainForm::TUpdateSession {
  update::TBlockTransfer Transfer;
};

namespace {

void ShowError(TmainForm& form, const vcl::String& text) {
  vcl::MessageBoxA(form.Handle(), text, u"Ошибка", vcl::mbOk | vcl::mbIconError);
}

// The window's side of a transfer: the pinned device, the progress bar, the
// link time-out of the device monitor and the window's message boxes.
class TWindowTransferHost : public update::TTransferHost {
 public:
  TWindowTransferHost(TmainForm& form, const zarvik::TEndpoint& destination)
      : FForm(form), FDestination(destination) {}

  void SendBlock(const zarvik::BlockFrame& frame) override {
    FForm.FExchangeThread->SendDataTo(FDestination, frame.data(),
                                      static_cast<std::int32_t>(frame.size()));
  }
  void SendReset() override {
    const zarvik::CommandFrame frame = zarvik::MakeCommandFrame(zarvik::CMD_RESET);
    FForm.FExchangeThread->SendDataTo(FDestination, frame.data(),
                                      static_cast<std::int32_t>(frame.size()));
  }
  void SetProgress(int position) override { FForm.pbProgress->SetPosition(position); }
  void RestartLinkTimeout() override {
    FForm.timeoutTimer->SetEnabled(false);
    FForm.timeoutTimer->SetEnabled(true);
    FForm.FDeviceMonitor.LinkTimedOut = 0;
  }
  bool LinkTimedOut() override { return FForm.FDeviceMonitor.LinkTimedOut != 0; }
  bool LinkClosed() override { return FForm.FExchangeThread == nullptr; }
  std::int64_t LastArrivalMicroseconds() override {
    return FForm.FExchangeThread != nullptr ? FForm.FExchangeThread->LastArrivalMicroseconds()
                                            : vcl::Clock().Microseconds();
  }
  void ShowMessage(const update::TShowMessage& message) override {
    vcl::MessageBoxA(FForm.Handle(), vcl::String(message.Text), vcl::String(message.Caption),
                     vcl::mbOk | message.Flags);
  }

 private:
  TmainForm& FForm;
  zarvik::TEndpoint FDestination;
};

}  // namespace

void TmainForm::sbSelectFileClick(vcl::TObject* Sender) {
  (void)Sender;
  FImage.Discard();
  if (!openDialog->Execute()) {
    return;
  }
  lFileName->SetCaption(vcl::ExtractFileName(openDialog->FileName));
  const vcl::String message = update::ImageLoadMessage(FImage.LoadFile(openDialog->FileName));
  if (!message.empty()) {
    ShowError(*this, message);
  }
}

void TmainForm::sSpeedButton1MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y) {
  (void)Sender;
  (void)X;
  (void)Y;
  ScoreboardMode = Shift.Contains(vcl::ssCtrl) ? 1 : 0;
  sSpeedButton1->SetCaption(ScoreboardMode != 0 ? u"Обновление\r\nтабло"
                                                : u"Запустить режим\r\nобновления ПО");
}

void TmainForm::sSpeedButton1Click(vcl::TObject* Sender) {
  (void)Sender;
  if (FExchangeThread == nullptr) {
    return;
  }
  if (ScoreboardMode == 0) {
    FExchangeThread->SetTarget(Edit2->Text());
    update::SendDecoderBootRequest(*FExchangeThread, update::EnterBootFrame(),
                                   update::ConsoleBootText());
    return;
  }
  // A name the device could not read back is refused rather than cut or mangled.
  const std::optional<std::string> text = update::ScoreboardBootText(Edit1->Text());
  if (!text) {
    ShowError(*this, u"Недопустимое имя табло");
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  update::SendScoreboardBootRequest(*FExchangeThread, *text);
}

void TmainForm::sbEraseClick(vcl::TObject* Sender) {
  (void)Sender;
  if (FExchangeThread == nullptr) {
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  // Resolved once: with an empty target the default destination follows every
  // device frame, and the erase must go where the transfer will.
  FUpdateDestination = FExchangeThread->CurrentDestination();
  WriteAfterErase = 1;
  if (FUpdateDestination) {
    const zarvik::CommandFrame frame = zarvik::MakeCommandFrame(zarvik::CMD_ERASE);
    FExchangeThread->SendDataTo(*FUpdateDestination, frame.data(),
                                static_cast<std::int32_t>(frame.size()));
  }
}

void TmainForm::sbWriteMemClick(vcl::TObject* Sender) {
  (void)Sender;
  if (!FUpdateDestination) {
    return;
  }
  TUpdateSession session;
  FUpdateSession = &session;
  SetTransferControlsEnabled(false);
  session.Transfer.Start(FImage.ImageBuffer(), FImage.ImageSize(), FUpdateDestination->Address,
                         vcl::Clock().MonotonicSeconds());
  TWindowTransferHost host(*this, *FUpdateDestination);
  update::RunTransfer(session.Transfer, host);
  SetTransferControlsEnabled(true);
  FUpdateSession = nullptr;
}

void TmainForm::HandleErasedReport(std::uint32_t address) {
  if (WriteAfterErase != 1 || !FUpdateDestination || FUpdateDestination->Address != address) {
    return;
  }
  WriteAfterErase = 0;
  sbWriteMemClick(nullptr);
}

void TmainForm::HandleBlockResultReport(std::uint16_t value, std::uint32_t address) {
  if (FUpdateSession != nullptr) {
    FUpdateSession->Transfer.BlockResult(value, address);
  }
}

bool TmainForm::PassStateReportToTransfer(std::uint16_t stateWord, std::uint32_t address) {
  if (FUpdateSession == nullptr) {
    return false;
  }
  FUpdateSession->Transfer.StateReport(address, stateWord);
  return true;
}

// The controls that could change the image or the target, or arm another erase.
void TmainForm::SetTransferControlsEnabled(bool enabled) {
  const std::initializer_list<vcl::TControl*> controls{
      sbSelectFile, cbIpList, Edit2, sSpeedButton1, sbErase, sSpeedButton2, sSpeedButton3};
  for (vcl::TControl* control : controls) {
    control->SetEnabled(enabled);
  }
}
