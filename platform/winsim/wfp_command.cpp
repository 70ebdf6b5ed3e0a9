#include "commands.h"

namespace winsim::cli {
int WfpCommand(const Args&) { return 2; }
}  // namespace winsim::cli
