// Windows command lines and binary paths as this machine reads them; shared by the service
// manager (a service's binary path) and CreateProcessW.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::process {

// CommandLineToArgvW's rules: the program is the first quoted or blank-delimited word; in
// arguments 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a quote.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// A program path as this machine reads it: "\??\" dropped, "X:\" mapped to the machine's drive
// folder, backslashes as separators.
std::filesystem::path HostPath(std::string_view path);

}  // namespace winsim::process
