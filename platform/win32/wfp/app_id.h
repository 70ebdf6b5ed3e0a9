// The application id the engine gives a program path, shared by FwpmGetAppIdFromFileName0 and
// classification (which must name programs that are not on disk too).
#pragma once

#include <string>

#include "model.h"

namespace winsim::wfp {

// The volume device path of the file, lower-cased, as UTF-16LE with a terminator; the file need
// not exist.
Bytes AppIdForPath(const std::wstring& path);

}  // namespace winsim::wfp
