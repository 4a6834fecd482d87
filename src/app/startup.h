// The start-up sequence both entry points share.
#pragma once

#include <functional>

#include "vcl/backend.h"

// Runs `body`; a vcl::Exception that leaves it is shown by the application
// object, anything else is shown as an Exception with an empty message.
void RunGuarded(const std::function<void()>& body);

// Makes the application object on `backend`, runs the updater's window until
// it closes (with the track window open beside it when `track`) and frees the
// application object again. Always answers 0.
int RunUpdater(vcl::TBackend& backend, bool track = false);
