// The service commands: restart of the target device and GPS calibration.
#include "main_form.h"
#include "zarvik/update/requests.h"

void TmainForm::sSpeedButton2Click(vcl::TObject* /*Sender*/) {
  if (FExchangeThread == nullptr) {
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  zarvik::update::SendResetRequest(*FExchangeThread);
}

void TmainForm::sSpeedButton3Click(vcl::TObject* /*Sender*/) {
  if (FExchangeThread == nullptr) {
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  zarvik::update::SendGpsCalibRequest(*FExchangeThread);
}

// Both numbers travel as 32-bit two's-complement patterns.
void TmainForm::gpsCalib(vcl::TMessage& Message) {
  Label1->SetCaption(vcl::IntToStr(static_cast<std::int32_t>(Message.WParam)));
  Label2->SetCaption(vcl::IntToStr(static_cast<std::int32_t>(Message.LParam)));
}
