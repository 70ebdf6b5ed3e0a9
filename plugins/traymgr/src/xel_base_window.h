// xel_windows_traymgr::XelBaseWindow: what the plugin needs of a native window it owns.
#pragma once

#include "win/user.h"

namespace xel_windows_traymgr {

class XelBaseWindow {
 public:
  virtual ~XelBaseWindow() = default;
  virtual bool Destroy() = 0;
  virtual HWND GetHandle() = 0;
};

}  // namespace xel_windows_traymgr
