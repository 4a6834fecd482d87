// The service commands: restart of the target device and GPS calibration.
#include <string>

#include "main_form.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"

void TmainForm::sSpeedButton2Click(vcl::TObject* /*Sender*/) {
  if (FExchangeThread == nullptr) {
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  FExchangeThread->SendCommand(zarvik::MakeCommandFrame(zarvik::CMD_RESET));
}

void TmainForm::sSpeedButton3Click(vcl::TObject* /*Sender*/) {
  if (FExchangeThread == nullptr) {
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  const std::string request = zarvik::GpsCalibStartDatagram();
  FExchangeThread->SendData(request.data(), static_cast<std::int32_t>(request.size()));
}

// Both numbers travel as 32-bit two's-complement patterns.
void TmainForm::gpsCalib(vcl::TMessage& Message) {
  Label1->SetCaption(vcl::IntToStr(static_cast<std::int32_t>(Message.WParam)));
  Label2->SetCaption(vcl::IntToStr(static_cast<std::int32_t>(Message.LParam)));
}
