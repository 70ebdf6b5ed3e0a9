#include "crash_database.h"

#include <system_error>

#include <plog/Log.h>

#include "wide_path.h"
#include "win/shell.h"

namespace Tamrel::debug::sentry {

namespace {

// The service's data folder, as common::file::GetOrvaneProgramDataDir builds it.
bool GetProgramDataOrvaneDir(std::filesystem::path& dir) {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    PLOG_ERROR << "fail to get path, res " << static_cast<long>(hr);
    CoTaskMemFree(folder);
    return false;
  }
  dir = PathFromWide(folder) / "ORVANE";
  CoTaskMemFree(folder);
  return true;
}

}  // namespace

bool PrepareCrashDatabaseDir(std::filesystem::path& database) {
  std::filesystem::path data_dir;
  if (!GetProgramDataOrvaneDir(data_dir)) return false;
  const std::filesystem::path dir = data_dir / ".sentry-native";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    PLOG_ERROR << "create dir fail: " << ec.message();
    return false;
  }
  // Also for a folder left by an earlier run with wider access. On Windows a mode reaches only
  // the read-only attribute: owner-only there needs CreateDirectoryW with a protected DACL
  // (SYSTEM and Administrators), which the simulated machine cannot create yet.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) {
    PLOG_ERROR << "crash database folder not restricted: " << ec.message();
    return false;
  }
  database = dir;
  return true;
}

}  // namespace Tamrel::debug::sentry
