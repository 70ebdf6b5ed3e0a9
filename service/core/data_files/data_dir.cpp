#include <plog/Log.h>

#include "data_files/data_files.h"
#include "files/path.h"
#include "win/shell.h"

namespace common::file {

bool GetOrvaneProgramDataDir(std::wstring& dir) {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    PLOG_ERROR << "fail to get path, res " << static_cast<long>(hr);
    CoTaskMemFree(folder);
    return false;
  }
  dir = path::Join(folder, L"ORVANE");
  CoTaskMemFree(folder);
  return true;
}

}  // namespace common::file
