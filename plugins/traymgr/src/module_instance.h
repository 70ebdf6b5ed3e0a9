#pragma once

#include "win/windows.h"

namespace xel_windows_traymgr {

// The plugin library's HINSTANCE, set by DllMain at process attach.
extern HINSTANCE g_module_instance;

}  // namespace xel_windows_traymgr
