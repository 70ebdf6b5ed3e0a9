// winsim shell log: what ShellExecute would have started, oldest first.
#include <cstdio>

#include "commands.h"
#include "winsim/shell_log.h"

namespace winsim::cli {

int ShellCommand(const Args& args) {
  if (args.size() != 1 || args[0] != "log") {
    std::fprintf(stderr, "usage: winsim shell log\n");
    return 2;
  }
  for (const shell::Execution& e : shell::ExecutionLog()) {
    std::printf("user=%s verb=%s file=%s parameters=%s directory=%s show=%d\n", e.user.c_str(),
                e.verb.c_str(), e.file.c_str(), e.parameters.c_str(), e.directory.c_str(), e.show);
  }
  return 0;
}

}  // namespace winsim::cli
