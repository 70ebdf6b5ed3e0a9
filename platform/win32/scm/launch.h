// Starting a service's binary as Windows would: the command line split by Windows' rules, the
// process detached from its starter (never a zombie of it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::scm {

// CommandLineToArgvW's rules: the program is the first quoted or blank-delimited word; in
// arguments 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a quote.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// A binary path as this machine reads it: "\??\" dropped, "X:\" mapped to the machine's drive
// folder, backslashes as separators.
std::filesystem::path HostPath(std::string_view path);

struct LaunchRequest {
  std::filesystem::path program;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env_set;  // added to or replacing this process's variables
  std::vector<std::string> env_unset;
  std::filesystem::path working_dir;
  std::filesystem::path console_log;  // standard output and error of the process
};

// Returns 0 and the new process id, or a Windows error (2 missing file, 5 not executable,
// 193 not a program, 8 no resources).
std::uint32_t LaunchDetached(const LaunchRequest& request, int* pid);

}  // namespace winsim::scm
