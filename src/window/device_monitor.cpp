// The device monitor: the state text, the link time-out, the device list with
// its ageing, and the choice of the target device.
#include "device_monitor.h"

#include "main_form.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

namespace {

// A device that has not reported for longer than this many seconds leaves the list.
constexpr std::int64_t kDeviceMaxSilenceSeconds = 5;

const vcl::String kTimedOutText = u"Сотояние декодера: отключен.";

// The entry text begins with the address and one space, so 192.168.66.1 never
// takes the entry of 192.168.66.10.
vcl::String EntryPrefix(std::uint32_t address) {
  return vcl::FromUtf8(zarvik::FormatInetAddr(address)) + u" ";
}

int FindEntry(const vcl::TComboBox& list, std::uint32_t address) {
  const vcl::String prefix = EntryPrefix(address);
  for (int index = 0; index < list.ItemCount(); ++index) {
    if (list.Item(index).starts_with(prefix)) {
      return index;
    }
  }
  return -1;
}

}  // namespace

void TDeviceMonitor::ClearDeviceTable() {
  DeviceTable.fill(TDeviceSlot{0, 0});
}

TDeviceSlot* TDeviceMonitor::FindSlot(std::uint32_t address) {
  for (TDeviceSlot& slot : DeviceTable) {
    if (slot.Address == address) {
      return &slot;
    }
  }
  return nullptr;
}

vcl::String StateText(std::uint16_t stateWord) {
  switch (zarvik::ClassifyStateWord(stateWord)) {
    case zarvik::TStateClass::Console:
      return u"Состояние декодера: KIVO консоль.";
    case zarvik::TStateClass::UpdateMode:
      return u"Сотояние декодера: обновление ПО.(" +
             vcl::IntToStr(zarvik::UpdateModeNumber(stateWord)) + u")";
    case zarvik::TStateClass::Repeater:
      return u"Состояние декодера: ретранслятор.";
    case zarvik::TStateClass::WorkingMode:
      break;
  }
  return u"Состояние декодера: рабочий режим.";
}

vcl::String StateLabel(std::uint16_t stateWord) {
  switch (zarvik::ClassifyStateWord(stateWord)) {
    case zarvik::TStateClass::Console:
      return u"kivo";
    case zarvik::TStateClass::UpdateMode:
      return u"boot";
    case zarvik::TStateClass::Repeater:
      return u"retr";
    case zarvik::TStateClass::WorkingMode:
      break;
  }
  return u"";
}

void TmainForm::HandleStateReport(std::uint16_t stateWord, std::uint32_t address) {
  // During a transfer only the pinned device keeps the link alive, and only
  // while it stays in update mode; the transfer decides.
  if (!PassStateReportToTransfer(stateWord, address)) {
    timeoutTimer->SetEnabled(false);
    timeoutTimer->SetEnabled(true);
  }
  mainStatusBar->SetPanelText(0, StateText(stateWord));

  // Address 0 marks a free slot; such a sender cannot be told from one.
  if (address == 0) {
    return;
  }
  if (TDeviceSlot* known = FDeviceMonitor.FindSlot(address)) {
    known->LastSeen = vcl::Clock().Time();
    return;
  }
  if (TDeviceSlot* free = FDeviceMonitor.FindSlot(0)) {
    free->Address = address;
    free->LastSeen = vcl::Clock().Time();
    cbIpList->AddItem(EntryPrefix(address) + StateLabel(stateWord));
  }
}

void TmainForm::timeoutTimerTimer(vcl::TObject* /*Sender*/) {
  mainStatusBar->SetPanelText(0, kTimedOutText);
  FDeviceMonitor.LinkTimedOut = 1;
}

void TmainForm::Timer1Timer(vcl::TObject* /*Sender*/) {
  for (TDeviceSlot& slot : FDeviceMonitor.DeviceTable) {
    if (slot.LastSeen == 0) {
      continue;
    }
    // Signed, so a clock set back keeps the device.
    if (vcl::Clock().Time() - slot.LastSeen <= kDeviceMaxSilenceSeconds) {
      continue;
    }
    const int entry = FindEntry(*cbIpList, slot.Address);
    if (entry < 0) {
      continue;
    }
    cbIpList->DeleteItem(entry);
    slot = TDeviceSlot{0, 0};
  }
}

void TmainForm::cbIpListChange(vcl::TObject* /*Sender*/) {
  const std::optional<std::array<std::int32_t, 4>> numbers =
      zarvik::ReadDottedNumbers(vcl::ToAnsi(cbIpList->Text()));
  if (!numbers) {
    return;
  }
  const vcl::String address = vcl::FromUtf8(zarvik::FormatDottedNumbers(*numbers));
  Edit2->SetText(address);
  if (FExchangeThread != nullptr) {
    FExchangeThread->SetTarget(address);
  }
}
