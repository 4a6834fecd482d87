#pragma once

#include "vcl/clock.h"
#include "vcl/forms.h"
#include "vcl/messages.h"
#include "vcl/system.h"
#include "vcl/thread.h"
