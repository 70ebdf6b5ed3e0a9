// Crash reports of the service: the crash-report client is started at service start with the
// environment and release from config\config.json, closed at service stop, and given short
// breadcrumbs and the user id on the way. Every function may be called whether or not the start
// succeeded; without a started client they have no effect.
#pragma once

#include <string>

namespace Tamrel::debug::sentry {

// Starts the crash-report client. 0 started; 87 when config\config.json beside the executable is
// missing or its "env" or "v" cannot be read; 3 when the crash database folder cannot be made.
int StartSentry();

// Closes the client; its close result (0 also when it never started).
int StopSentry();

// One breadcrumb of type "default" with category "debug" and the given level ("info", "error").
void AddBreadcrumb(const std::string& message, const std::string& level = "info");

// Sets the crash-report user to {"id": id}; an empty id removes the user.
void SetUserId(const std::string& id);

}  // namespace Tamrel::debug::sentry
