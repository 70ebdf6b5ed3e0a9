// The crash database folder: <ProgramData>\ORVANE\.sentry-native, beside the service's other
// data and out of reach of unprivileged users (it holds breadcrumbs and the user id).
#pragma once

#include <string>

namespace Tamrel::debug::sentry {

// Creates the folder when missing and restricts it to SYSTEM and Administrators. False when the
// program-data folder is unknown, the folder cannot be made or restricted, or a folder on the
// way is a link or owned by another account.
bool PrepareCrashDatabaseDir(std::wstring& database);

}  // namespace Tamrel::debug::sentry
