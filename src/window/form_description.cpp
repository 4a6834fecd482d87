// The window's form description: every control with its place, size, caption
// and settings, in the order that is also their stacking order.
#include "main_form.h"

namespace {

// Filled by position from a braced list, {left, top, width, height}. All four are plain ints, so
// swapped numbers still compile and only show as a misplaced control.
struct TPlace {
  int Left, Top, Width, Height;
};

// Nothing here deletes the control: it is made with the form, and the class library frees the
// form's components.
template <class TControlClass>
TControlClass* MakeControl(TmainForm* form, const char16_t* name, TPlace place) {
  auto* control = new TControlClass(form, form);
  control->Name = name;
  control->SetBounds(place.Left, place.Top, place.Width, place.Height);
  return control;
}

vcl::TSpeedButton* MakeButton(TmainForm* form, const char16_t* name, TPlace place,
                              const char16_t* caption) {
  auto* button = MakeControl<vcl::TSpeedButton>(form, name, place);
  button->SetCaption(caption);
  return button;
}

vcl::TLabel* MakeLabel(TmainForm* form, const char16_t* name, TPlace place,
                       const char16_t* caption) {
  auto* label = MakeControl<vcl::TLabel>(form, name, place);
  label->SetCaption(caption);
  return label;
}

// The timer is enabled before it has a handler; WireEvents gives it one before LoadFormDescription
// returns.
vcl::TTimer* MakeTimer(TmainForm* form, const char16_t* name, int interval) {
  auto* timer = new vcl::TTimer(form);
  timer->Name = name;
  timer->SetInterval(interval);
  timer->SetEnabled(true);
  return timer;
}

}  // namespace

// The constructor calls this first, because the component pointers have no initialisers in the
// class: none may be used before its line here has run.
void TmainForm::LoadFormDescription() {
  Name = u"mainForm";
  SetCaption(u"Zarvik FW Updater");
  SetClientSize(341, 449);

  sSpeedButton1 =
      MakeButton(this, u"sSpeedButton1", {64, 64, 121, 49}, u"Запустить режим\r\nобновления ПО");
  sbErase = MakeButton(this, u"sbErase", {64, 202, 121, 49}, u"Начать запись");
  sbSelectFile = MakeButton(this, u"sbSelectFile", {64, 128, 121, 49}, u"Выбрать\r\nфайл");
  lFileName = MakeLabel(this, u"lFileName", {96, 183, 3, 13}, u"");
  sbWriteMem = MakeButton(this, u"sbWriteMem", {64, 307, 121, 49}, u"Записать ПО");
  // Hidden and disabled, so the operator cannot press it. Its handler still runs: Dispatch calls
  // it with a null sender on WM_WAIT_FOR_TRANSFER.
  sbWriteMem->SetEnabled(false);
  sbWriteMem->SetVisible(false);
  sSpeedButton2 = MakeButton(this, u"sSpeedButton2", {200, 128, 121, 49}, u"Сброс");
  sSpeedButton3 = MakeButton(this, u"sSpeedButton3", {200, 307, 121, 49}, u"Калибровка GPS");
  // gpsCalib writes the two reported numbers into these labels; they read 0 until then.
  Label1 = MakeLabel(this, u"Label1", {204, 362, 6, 13}, u"0");
  Label2 = MakeLabel(this, u"Label2", {204, 381, 6, 13}, u"0");

  // Top 430 plus height 19 gives 449, the client height set above, so a change of either must move
  // the bar.
  mainStatusBar = MakeControl<vcl::TStatusBar>(this, u"mainStatusBar", {0, 430, 341, 19});
  mainStatusBar->AddPanel(160, u"Декодер: отключен");

  pbProgress = MakeControl<vcl::TProgressBar>(this, u"pbProgress", {64, 368, 121, 17});
  pbProgress->SetTabOrder(1);
  // The update session puts the engine's position on the bar unscaled, so this range decides how
  // full it looks.
  pbProgress->SetRange(0, 100);
  pbProgress->SetPosition(0);
  Edit1 = MakeControl<vcl::TEdit>(this, u"Edit1", {64, 24, 121, 21});
  Edit1->SetTabOrder(2);
  // The command handlers read this field afresh and pass it to SetTarget before they send.
  Edit2 = MakeControl<vcl::TEdit>(this, u"Edit2", {200, 24, 121, 21});
  Edit2->SetTabOrder(3);
  cbIpList = MakeControl<vcl::TComboBox>(this, u"cbIpList", {204, 64, 117, 21});
  cbIpList->SetTabOrder(4);

  // During a transfer LinkAlive switches this timer off and on, which starts the 3000 ms again.
  timeoutTimer = MakeTimer(this, u"timeoutTimer", 3000);
  openDialog = new vcl::TOpenDialog(this);
  openDialog->Name = u"openDialog";
  openDialog->Filter = u"Файл прошивки|*.bin";
  Timer1 = MakeTimer(this, u"Timer1", 1000);

  // WireEvents dereferences the component pointers, so it must follow the last of them.
  WireEvents();
  CreateWindowPeer();
}

void TmainForm::WireEvents() {
  OnShow = [this](vcl::TObject* sender) { FormShow(sender); };
  OnClose = [this](vcl::TObject* sender, vcl::TCloseAction& action) { FormClose(sender, action); };
  OnKeyDown = [this](vcl::TObject* sender, unsigned short& key, vcl::TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };
  // Ctrl+T in FormKeyDown calls the same ShowTrackForm, which makes the window once and afterwards
  // only shows it.
  AddWindowMenuItem(u"Вся трасса…", [this](vcl::TObject*) { ShowTrackForm(); });
  sSpeedButton1->OnClick = [this](vcl::TObject* sender) { sSpeedButton1Click(sender); };
  // The click handler chooses its request by ScoreboardMode, which this handler sets from the Ctrl
  // key as the pointer moves over the button. The click depends on both being wired.
  sSpeedButton1->OnMouseMove = [this](vcl::TObject* sender, vcl::TShiftState shift, int x, int y) {
    sSpeedButton1MouseMove(sender, shift, x, y);
  };
  sbErase->OnClick = [this](vcl::TObject* sender) { sbEraseClick(sender); };
  sbSelectFile->OnClick = [this](vcl::TObject* sender) { sbSelectFileClick(sender); };
  sbWriteMem->OnClick = [this](vcl::TObject* sender) { sbWriteMemClick(sender); };
  sSpeedButton2->OnClick = [this](vcl::TObject* sender) { sSpeedButton2Click(sender); };
  sSpeedButton3->OnClick = [this](vcl::TObject* sender) { sSpeedButton3Click(sender); };
  cbIpList->OnChange = [this](vcl::TObject* sender) { cbIpListChange(sender); };
  timeoutTimer->OnTimer = [this](vcl::TObject* sender) { timeoutTimerTimer(sender); };
  Timer1->OnTimer = [this](vcl::TObject* sender) { Timer1Timer(sender); };
}
