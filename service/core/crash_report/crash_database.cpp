#include "crash_database.h"

#include <string>

#include <plog/Log.h>

#include "data_files/data_files.h"
#include "data_files/protected_folders.h"
#include "text/text_conversion.h"

namespace Tamrel::debug::sentry {

bool PrepareCrashDatabaseDir(std::filesystem::path& database) {
  std::wstring data_dir;
  if (!common::file::GetOrvaneProgramDataDir(data_dir)) return false;
  const std::filesystem::path dir = common::text::PathFromWide(data_dir) / ".sentry-native";
  const std::wstring wide_dir = common::text::WideFromPath(dir);
  // Made protected (SYSTEM and Administrators only) through the same path as the engine files.
  if (common::file::CreateProtectedFolders(wide_dir) != 0) return false;
  // A folder left by an earlier run may still grant wider access: restrict it as well.
  if (const DWORD error = common::file::ProtectFolder(wide_dir); error != ERROR_SUCCESS) {
    PLOG_ERROR << "crash database folder not restricted: " << static_cast<unsigned>(error);
    return false;
  }
  database = dir;
  return true;
}

}  // namespace Tamrel::debug::sentry
