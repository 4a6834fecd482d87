// The track window's run: the engine's run on the main window's link, with
// this form among its observers.
#pragma once

#include <string>
#include <vector>

#include "main_form.h"
#include "track_form.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/update_run.h"

struct TTrackForm::TRun : zarvik::update::TUpdateObserver {
  TRun(TTrackForm& form, const zarvik::update::TUpdateSettings& settings,
       const std::vector<zarvik::update::TUpdateTarget>& targets)
      : Form(form),
        Port([&form] { return form.FMain.FExchangeThread; }, [] { return std::string(); }),
        Run(Port, *this, settings, targets,
            vcl::ToUtf8(vcl::ExtractFileName(form.openDialog->FileName)),
            [](const std::string& warning) { vcl::WriteDebugLog(warning); }) {
    Port.SetWakeHandler([this] {
      if (!Ended) {
        Run.Tick();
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

  // After each event handed to the run, which ends only once the event is
  // handled whole; the run is given up from the form's own message, not
  // inside the engine.
  void CheckEnd() {
    if (Run.Finished() && !Ended) {
      Ended = true;
      vcl::PostMessageA(Form.Handle(), zarvik::WM_TRACK_RUN_ENDED, 0, 0);
    }
  }

  TTrackForm& Form;
  zarvik::update::TLoopUpdatePort Port;
  zarvik::update::TUpdateRun Run;
  bool Ended = false;
};
