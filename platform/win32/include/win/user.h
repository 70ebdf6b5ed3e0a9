// Umbrella for the window manager API (windows, classes, posted messages, message loops).
// On Windows it is the SDK; elsewhere the simulated machine declares the same names.
#pragma once

#include "win/windows.h"

#ifndef _WIN32
#include "win/sim/user.h"
#include "win/sim/icons.h"
#include "win/sim/window_pos.h"
#endif
