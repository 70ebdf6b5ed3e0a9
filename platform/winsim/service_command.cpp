#include "commands.h"

namespace winsim::cli {
int ServiceCommand(const Args&) { return 2; }
}  // namespace winsim::cli
