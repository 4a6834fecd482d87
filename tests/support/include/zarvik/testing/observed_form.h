// The updater's window that also remembers the StateWords of the state reports
// it handled, and counts them, so tests on the test network can wait for a
// device's state or for the window to have handled what came before a report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "main_form.h"
#include "vcl/forms.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/protocol/wire.h"

class TObservedForm : public TmainForm {
 public:
  explicit TObservedForm(vcl::TComponent* Owner) : TmainForm(Owner) {}

  void Dispatch(void* Message) override {
    const auto& message = *static_cast<vcl::TMessage*>(Message);
    if (message.Msg == zarvik::WM_DEVICE_REPORT &&
        zarvik::ReportKind(message.WParam) == zarvik::REPORT_STATE) {
      const std::uint16_t stateWord = zarvik::ReportValue(message.WParam);
      States[static_cast<std::uint32_t>(message.LParam)] = stateWord;
      ++StateReports[static_cast<std::uint32_t>(message.LParam)];
      LastStateWord = stateWord;
    }
    TmainForm::Dispatch(Message);
  }

  // By the reporter's network-order address.
  std::map<std::uint32_t, std::uint16_t> States;
  std::map<std::uint32_t, int> StateReports;
  std::optional<std::uint16_t> LastStateWord;
};
