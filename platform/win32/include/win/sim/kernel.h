// Kernel32-style functions of the simulated machine: last error, events and waits, modules,
// string conversion, debugger output. Declared with the real names and parameter order.
#pragma once

#include "win/sim/base.h"
