#include "crash_database.h"

#include "data_files/data_files.h"
#include "data_files/protected_folders.h"
#include "files/path.h"

namespace Tamrel::debug::sentry {

bool PrepareCrashDatabaseDir(std::wstring& database) {
  std::wstring data_dir;
  if (!common::file::GetOrvaneProgramDataDir(data_dir)) return false;
  std::wstring dir = common::path::Join(data_dir, L".sentry-native");
  // Made protected (SYSTEM and Administrators only) through the same path as the engine files;
  // a folder left wider by an earlier run or an installer is restricted there as well.
  if (common::file::CreateProtectedFolders(dir) != 0) return false;
  database = std::move(dir);
  return true;
}

}  // namespace Tamrel::debug::sentry
