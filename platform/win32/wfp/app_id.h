// The application id the engine gives a program path, shared by FwpmGetAppIdFromFileName0 and
// classification (which must name programs that are not on disk too).
#pragma once

#include <string>

#include "model.h"
#include "winsim/windows_path.h"

namespace winsim::wfp {

// The volume device path of the file, lower-cased, as UTF-16LE with a terminator; the file need
// not exist.
Bytes AppIdForPath(const std::wstring& path);
// The same for a path already parsed and looked up.
Bytes AppIdForFile(const paths::WindowsPath& parsed, const paths::Resolved& resolved);
// An id's text as the engine gives it: UTF-16LE with a terminator.
Bytes AppIdBytes(const std::wstring& id);

}  // namespace winsim::wfp
