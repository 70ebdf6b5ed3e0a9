#pragma once

#include <string>

namespace xel_windows_traymgr {

// "<roaming app data>\XEL\WebViewUserData" as UTF-8, each level created when absent; empty
// (and nothing created) when the roaming folder is unknown.
std::string GetWebViewUserDataDirPath();

}  // namespace xel_windows_traymgr
