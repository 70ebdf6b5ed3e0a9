// What ShellExecute would have started on the simulated machine, oldest first.
#pragma once

#include <string>
#include <vector>

namespace winsim::shell {

struct Execution {
  std::string user;  // the account of the calling process
  std::string verb;  // empty for a null verb
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;
};

std::vector<Execution> ExecutionLog();

}  // namespace winsim::shell
