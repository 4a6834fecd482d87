// The track window's run: the batch, its port on the main window's link and
// its observers, the flash history's writer among them.
#pragma once

#include <string>
#include <vector>

#include "main_form.h"
#include "track_form.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/update/history_observer.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/observer_list.h"
#include "zarvik/update/update_batch.h"

struct TTrackForm::TRun : zarvik::update::TUpdateObserver {
  TRun(TTrackForm& form, const zarvik::update::TUpdateSettings& settings,
       const std::vector<zarvik::update::TUpdateTarget>& targets)
      : Form(form),
        Port([&form] { return form.FMain.FExchangeThread; }, [] { return std::string(); }),
        History(
            zarvik::update::FlashedImage(
                vcl::ToUtf8(vcl::ExtractFileName(form.openDialog->FileName)),
                form.FImage.ImageBuffer().first(static_cast<std::size_t>(form.FImage.ImageSize()))),
            [](const std::string& warning) { vcl::WriteDebugLog(warning); }),
        Observers{this, &History},
        Batch(Port, Observers, settings, targets) {
    Port.SetWakeHandler([this] {
      if (!Ended) {
        Batch.Tick();
        CheckEnd();
      }
    });
  }

  // Only the device's own row is shown again: a block of one of many devices
  // must not cost a pass over all of them.
  void StepChanged(const zarvik::update::TDeviceUpdate& device) override {
    Form.ShowDeviceProgress(device, true);
  }
  void BytesWritten(const zarvik::update::TDeviceUpdate& device) override {
    Form.ShowDeviceProgress(device, false);
  }

  // After each event handed to the batch, which ends only once the event is
  // handled whole; the run is given up from the form's own message, not
  // inside the engine.
  void CheckEnd() {
    if (Batch.Finished() && !Ended) {
      Ended = true;
      vcl::PostMessageA(Form.Handle(), zarvik::WM_TRACK_RUN_ENDED, 0, 0);
    }
  }

  TTrackForm& Form;
  zarvik::update::TLoopUpdatePort Port;
  zarvik::update::THistoryObserver History;
  zarvik::update::TObserverList Observers;
  zarvik::update::TUpdateBatch Batch;
  bool Ended = false;
};
