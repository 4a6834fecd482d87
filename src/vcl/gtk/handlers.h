// Runs the class library's event handlers from GTK's callbacks.
#pragma once

#include "vcl/forms.h"

namespace vcl::gtk {

// An exception must not unwind through GTK's C frames: the application object
// shows it, as it does for any handler, and the loop goes on.
template <class THandler>
void RunHandler(THandler&& handler) {
  try {
    handler();
  } catch (const Exception& error) {
    if (Application != nullptr) {
      Application->ShowException(error);
    }
  } catch (...) {
    if (Application != nullptr) {
      Application->ShowException(Exception());
    }
  }
}

}  // namespace vcl::gtk
