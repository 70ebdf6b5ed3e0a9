// Starting a service's binary as Windows would: the command line split by Windows' rules, the
// process detached from its starter (never a zombie of it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "process/command_line.h"

namespace winsim::scm {

// One splitting of command lines and binary paths for services and CreateProcessW.
using process::FindProgram;
using process::SplitCommandLine;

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
