// "winsim ps": the processes a process snapshot lists (this tool itself first).
#include <cstdio>

#include "commands.h"
#include "text.h"
#include "winsim/processes.h"

namespace winsim::cli {

int ProcessCommand(const Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: winsim ps\n");
    return 2;
  }
  for (const processes::ProcessRecord& p : processes::RunningProcesses()) {
    std::printf("%6u  %-8s %s\n", static_cast<unsigned>(p.pid), p.user.c_str(),
                Utf8(p.image).c_str());
  }
  return 0;
}

}  // namespace winsim::cli
