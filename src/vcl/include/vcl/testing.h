// Hooks of the headless backend: tests answer message boxes and file dialogs
// and see what was shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vcl/forms.h"

namespace vcl::testing {

struct TShownMessageBox {
  HWND Owner;
  String Text;
  String Caption;
  unsigned Flags;
  bool FromMainThread;
};

// Called on the thread that shows the box; its answer is the box's result.
// When no hook is set, the box is written to standard error and answers idOk.
// Once the application shuts down, a box answers idCancel whatever the hook says.
void SetMessageBoxHook(std::function<int(const TShownMessageBox&)> hook);
std::vector<TShownMessageBox> ShownMessageBoxes();
void ClearShownMessageBoxes();

// Called by TOpenDialog::Execute: set the file name and answer true, or answer
// false for a cancel. The default cancels.
void SetOpenDialogHook(std::function<bool(TOpenDialog&)> hook);

// The lines written to the debug log (vcl::WriteDebugLog), oldest first.
std::vector<std::string> DebugLogLines();

// Blocks until the application shuts down: a hook calls it to stand for a box
// that nobody answers.
void BlockUntilShutdown();

// Whether a posted message or a worker's synchronised call waits in the queue:
// a test sees a worker blocked in Synchronize without running the call.
bool HasQueuedMessages();

}  // namespace vcl::testing
