// The process-wide holder of the engine log writer that CbLog writes through. The holder itself
// is never destroyed, so an engine thread that outlives the exit step still finds it.
#pragma once

#include <memory>
#include <string_view>

#include "leaf/leaf_log_writer.h"

namespace Tamrel::vpn::Leaf {

// Installs `writer`; a writer installed before is destroyed.
void InstallEngineLog(std::unique_ptr<LeafLogWriter> writer);
// Writes one line through the current writer, if any.
void WriteEngineLog(std::string_view line);
// Destroys the current writer (closing its file).
void CloseEngineLog();

}  // namespace Tamrel::vpn::Leaf
