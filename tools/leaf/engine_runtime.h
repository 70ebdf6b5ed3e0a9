// Engine runtimes by id: a run blocks its caller until shut down (or until the test control
// ends it), reports log lines through the caller's callback, and can re-read its file.
#pragma once

#include <cstdint>

#include "leaf/leaf_api.h"

namespace leaf_standin {

// Results of the stand-in's entry points; 0 is success. 2 and 3 are left out on purpose: the
// service answers them for a configuration file it could not write.
enum Result : std::int32_t {
  kOk = 0,
  kConfigUnreadable = 1,  // the file cannot be read (or the run was not started from a file)
  kConfigUnusable = 4,    // sections or keys missing, or values the engine cannot use
  kRuntimeBusy = 5,       // a runtime with this id already runs
  kNoRuntime = 6,         // nothing runs under this id
  kBadArgument = 7,       // a null text, path, callback or out pointer
};

// Environment variable read at the start of each run: a positive number of milliseconds after
// which the run ends by itself, as a tunnel that dropped would.
inline constexpr const char* kEndAfterVariable = "LEAF_STANDIN_END_AFTER_MS";
// Environment variable read at the start of each run: when "1", the run takes no notice of
// leaf_shutdown, as an engine that hangs would (leaf_shutdown still answers true).
inline constexpr const char* kIgnoreShutdownVariable = "LEAF_STANDIN_IGNORE_SHUTDOWN";

std::int32_t RunFromFile(std::int32_t runtime_id, const char* path,
                         Tamrel::vpn::Leaf::LeafLogCallback log);
std::int32_t RunFromText(std::int32_t runtime_id, const char* text,
                         Tamrel::vpn::Leaf::LeafLogCallback log);
// True when a run under this id was asked to stop; a request while nothing runs is not kept.
bool Shutdown(std::int32_t runtime_id);
std::int32_t Reload(std::int32_t runtime_id);
std::int32_t TrafficStatistics(std::int32_t runtime_id, std::uint64_t* uplink,
                               std::uint64_t* downlink);

}  // namespace leaf_standin
