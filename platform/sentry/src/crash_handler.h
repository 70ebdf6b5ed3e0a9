// The client's crash handler: on a fatal signal it appends a crash record to the run file, then
// hands the signal to whatever handler was there before.
#pragma once

namespace sentry_local {

void InstallCrashHandler(int run_fd);
void RemoveCrashHandler();

}  // namespace sentry_local
