// Umbrella for UuidCreate and StringFromGUID2. On Windows it is the SDK; elsewhere the
// simulated machine declares the same names.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <rpc.h>
#include <objbase.h>
#else
#include "win/sim/base.h"
#include "win/sim/rpc.h"
#endif
