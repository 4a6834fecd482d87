// The window as it stands right after creation, before the device link starts.
#include <string>

#include "zarvik/testing/window_fixture.h"

namespace window_test {
namespace {

using FormDescriptionTest = TWindowTest;

// One control's expected place. Name serves twice: as the trace label when a check fails and as
// the component name the control itself must carry.
struct TPlaceCase {
  const char* Name;
  vcl::TControl* Control;
  int Left, Top, Width, Height;
};

TEST_F(FormDescriptionTest, EveryControlStandsAtItsPlace) {
  // The table is local to the test because it copies control pointers out of the live form, so the
  // form has to exist before the rows are built.
  const TPlaceCase cases[] = {
      {"sSpeedButton1", mainForm->sSpeedButton1, 64, 64, 121, 49},
      {"sbErase", mainForm->sbErase, 64, 202, 121, 49},
      {"sbSelectFile", mainForm->sbSelectFile, 64, 128, 121, 49},
      {"lFileName", mainForm->lFileName, 96, 183, 3, 13},
      {"sbWriteMem", mainForm->sbWriteMem, 64, 307, 121, 49},
      {"sSpeedButton2", mainForm->sSpeedButton2, 200, 128, 121, 49},
      {"sSpeedButton3", mainForm->sSpeedButton3, 200, 307, 121, 49},
      {"Label1", mainForm->Label1, 204, 362, 6, 13},
      {"Label2", mainForm->Label2, 204, 381, 6, 13},
      {"mainStatusBar", mainForm->mainStatusBar, 0, 430, 341, 19},
      {"pbProgress", mainForm->pbProgress, 64, 368, 121, 17},
      {"Edit1", mainForm->Edit1, 64, 24, 121, 21},
      {"Edit2", mainForm->Edit2, 200, 24, 121, 21},
      {"cbIpList", mainForm->cbIpList, 204, 64, 117, 21},
  };
  for (const TPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    vcl::TControl* control = c.Control;
    // This has to stop the test, since the lines below dereference the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(vcl::ToUtf8(control->Name), c.Name);
    // Left and Top count from the parent's client area, so the numbers mean what the table says
    // only if the form is the direct parent.
    EXPECT_EQ(control->Parent(), mainForm);
    EXPECT_EQ(control->Left(), c.Left);
    EXPECT_EQ(control->Top(), c.Top);
    EXPECT_EQ(control->Width(), c.Width);
    EXPECT_EQ(control->Height(), c.Height);
  }
}

TEST_F(FormDescriptionTest, WindowHasItsCaptionAndClientSize) {
  EXPECT_EQ(vcl::ToUtf8(mainForm->Caption()), "Zarvik FW Updater");
  // The client size fits the status bar's row in the place table: top 430 plus height 19 gives
  // 449, and its width of 341 spans the window.
  EXPECT_EQ(mainForm->ClientWidth(), 341);
  EXPECT_EQ(mainForm->ClientHeight(), 449);
}

TEST_F(FormDescriptionTest, CaptionsAndTextsAreTheFormsOwn) {
  // The \r\n breaks the caption into two button lines and is part of the exact comparison.
  EXPECT_EQ(vcl::ToUtf8(mainForm->sSpeedButton1->Caption()), "Запустить режим\r\nобновления ПО");
  EXPECT_EQ(vcl::ToUtf8(mainForm->sbErase->Caption()), "Начать запись");
  EXPECT_EQ(vcl::ToUtf8(mainForm->sbSelectFile->Caption()), "Выбрать\r\nфайл");
  EXPECT_EQ(vcl::ToUtf8(mainForm->sbWriteMem->Caption()), "Записать ПО");
  EXPECT_EQ(vcl::ToUtf8(mainForm->sSpeedButton2->Caption()), "Сброс");
  EXPECT_EQ(vcl::ToUtf8(mainForm->sSpeedButton3->Caption()), "Калибровка GPS");
  EXPECT_EQ(vcl::ToUtf8(mainForm->Label1->Caption()), "0");
  EXPECT_EQ(vcl::ToUtf8(mainForm->Label2->Caption()), "0");
  EXPECT_TRUE(mainForm->lFileName->Caption().empty());
  EXPECT_TRUE(mainForm->Edit1->Text().empty());
  EXPECT_TRUE(mainForm->Edit2->Text().empty());
  EXPECT_EQ(mainForm->cbIpList->ItemCount(), 0);
  // An index of -1 means no entry is selected, the only valid value for an empty list.
  EXPECT_EQ(mainForm->cbIpList->ItemIndex(), -1);
}

TEST_F(FormDescriptionTest, StatusBarHasOnePanelSayingDisconnected) {
  // A fatal check, because the next line indexes panel 0.
  ASSERT_EQ(mainForm->mainStatusBar->PanelCount(), 1);
  EXPECT_EQ(mainForm->mainStatusBar->Panel(0).Width, 160);
  EXPECT_EQ(StatusText(), "Декодер: отключен");
}

TEST_F(FormDescriptionTest, ProgressBarRunsFromZeroToHundredAndStandsAtZero) {
  EXPECT_EQ(mainForm->pbProgress->Min(), 0);
  EXPECT_EQ(mainForm->pbProgress->Max(), 100);
  EXPECT_EQ(mainForm->pbProgress->Position(), 0);
}

TEST_F(FormDescriptionTest, WriteButtonIsNeitherShownNorEnabled) {
  // Visible and Enabled are separate properties: a hidden button can still be enabled, so both are
  // checked here and for the five other buttons below.
  EXPECT_FALSE(mainForm->sbWriteMem->Visible());
  EXPECT_FALSE(mainForm->sbWriteMem->Enabled());
  for (vcl::TSpeedButton* button :
       {mainForm->sSpeedButton1, mainForm->sbErase, mainForm->sbSelectFile, mainForm->sSpeedButton2,
        mainForm->sSpeedButton3}) {
    SCOPED_TRACE(vcl::ToUtf8(button->Name));
    EXPECT_TRUE(button->Visible());
    EXPECT_TRUE(button->Enabled());
  }
}

TEST_F(FormDescriptionTest, TabOrderRunsProgressEditsList) {
  // Exact positions are compared, not just the sequence, so a control inserted ahead of these
  // fails the test even if their relative order holds.
  EXPECT_EQ(mainForm->pbProgress->TabOrder(), 1);
  EXPECT_EQ(mainForm->Edit1->TabOrder(), 2);
  EXPECT_EQ(mainForm->Edit2->TabOrder(), 3);
  EXPECT_EQ(mainForm->cbIpList->TabOrder(), 4);
}

TEST_F(FormDescriptionTest, BothTimersRunFromCreation) {
  EXPECT_TRUE(mainForm->timeoutTimer->Enabled());
  EXPECT_EQ(mainForm->timeoutTimer->Interval(), 3000);
  // DueAt equals now plus the interval only while the test clock has not moved since the timer was
  // started, so nothing may advance it before these checks.
  EXPECT_EQ(mainForm->timeoutTimer->DueAt(), FClock.Milliseconds() + 3000);
  EXPECT_TRUE(mainForm->Timer1->Enabled());
  EXPECT_EQ(mainForm->Timer1->Interval(), 1000);
  EXPECT_EQ(mainForm->Timer1->DueAt(), FClock.Milliseconds() + 1000);
}

TEST_F(FormDescriptionTest, OpenDialogOffersFirmwareFiles) {
  // The part before the bar is the text shown to the user, the part after it is the file mask.
  EXPECT_EQ(vcl::ToUtf8(mainForm->openDialog->Filter), "Файл прошивки|*.bin");
}

TEST_F(FormDescriptionTest, LinkIsNotStartedBeforeTheFirstShow) {
  EXPECT_EQ(mainForm->FExchangeThread, nullptr);
  EXPECT_EQ(mainForm->FLinkHost, nullptr);
}

// What one window heard is its own: another starts with an empty table and
// no link time-out.
TEST_F(FormDescriptionTest, CreationStartsAnEmptyDeviceMonitor) {
  // The first form's monitor is dirtied on purpose: if the table or the time-out flag were shared
  // between windows, slot 3 or the 1 would turn up in the second one.
  mainForm->FDeviceMonitor.DeviceTable[3] = TDeviceSlot{Address(9), 123};
  mainForm->FDeviceMonitor.LinkTimedOut = 1;
  const TmainForm* second = new TmainForm(vcl::Application);
  for (const TDeviceSlot& slot : second->FDeviceMonitor.DeviceTable) {
    EXPECT_EQ(slot.Address, 0u);
    EXPECT_EQ(slot.LastSeen, 0);
  }
  EXPECT_EQ(second->FDeviceMonitor.LinkTimedOut, 0);
}

// A paint or key message is the form's own business.
TEST_F(FormDescriptionTest, OtherMessagesTakeTheInheritedPath) {
  // Result starts at 77 so that the 0 expected below must have been written during Dispatch. The
  // status text and label then show that none of the form's own reports was triggered.
  vcl::TMessage paint{0x000F, 1, 2, 77};
  mainForm->Dispatch(&paint);
  EXPECT_EQ(paint.Result, 0);
  EXPECT_EQ(StatusText(), "Декодер: отключен");
  EXPECT_EQ(vcl::ToUtf8(mainForm->Label1->Caption()), "0");
}

}  // namespace
}  // namespace window_test
