#include "commands.h"

namespace winsim::cli {
int MachineCommand(const Args&) { return 2; }
}  // namespace winsim::cli
