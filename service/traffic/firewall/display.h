// Display data of the rule objects: fixed wide texts, a null description where there is none.
#pragma once

#include "win/fwp.h"

namespace Tamrel::Service::Firewall {

inline FWPM_DISPLAY_DATA0 Display(const wchar_t* name, const wchar_t* description) {
  return FWPM_DISPLAY_DATA0{const_cast<wchar_t*>(name), const_cast<wchar_t*>(description)};
}

}  // namespace Tamrel::Service::Firewall
