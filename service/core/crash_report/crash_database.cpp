#include "crash_database.h"

#include <string>

#include "data_files/data_files.h"
#include "data_files/protected_folders.h"
#include "text/text_conversion.h"

namespace Tamrel::debug::sentry {

bool PrepareCrashDatabaseDir(std::filesystem::path& database) {
  std::wstring data_dir;
  if (!common::file::GetOrvaneProgramDataDir(data_dir)) return false;
  const std::filesystem::path dir = common::text::PathFromWide(data_dir) / ".sentry-native";
  const std::wstring wide_dir = common::text::WideFromPath(dir);
  // Made protected (SYSTEM and Administrators only) through the same path as the engine files;
  // a folder left wider by an earlier run or an installer is restricted there as well.
  if (common::file::CreateProtectedFolders(wide_dir) != 0) return false;
  database = dir;
  return true;
}

}  // namespace Tamrel::debug::sentry
