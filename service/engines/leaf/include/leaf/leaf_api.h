// The six entry points of the leaf engine library (leaf.dll), which the service loads at run
// time. One function type per export keeps the run-time lookup type-checked; the stand-in
// library defines its exports against the same types.
//
// Integers are 32 bits. The runtime id is always 1: the service runs one engine instance.
// Callbacks are plain functions of the caller and arrive on the engine's own threads.
#pragma once

#include <cstdint>

namespace Tamrel::vpn::Leaf {

// One engine log line of `length` bytes, not necessarily NUL-terminated.
using LeafLogCallback = void (*)(const char* text, std::int32_t length);
// One ping result: the outbound tag (NUL-terminated) and its measured value.
using LeafPingCallback = void (*)(const char* tag, std::int32_t value);

// Starts the engine from the configuration text itself; blocks while the tunnel runs.
// Not called by the service, but the library must export it.
using LeafRunWithConfigStringFn = std::int32_t (*)(std::int32_t runtime_id, const char* config,
                                                   LeafLogCallback log);
// Asks the running engine to stop and returns at once; harmless when nothing runs.
using LeafShutdownFn = bool (*)(std::int32_t runtime_id);
// Byte counts of the running engine. Not called by the service; must be exported.
// Returns 0 and fills both counts, or non-zero when no engine runs.
using LeafTrafficStatisticsFn = std::int32_t (*)(std::int32_t runtime_id, std::uint64_t* uplink,
                                                 std::uint64_t* downlink);
// Measures each tagged outbound of the ping configuration (JSON) and reports each result
// through `callback`. `tags` is a comma-separated list. Both texts are valid only during the
// call.
using LeafPingFn = std::int32_t (*)(const char* config, const char* tags, std::int32_t count,
                                    LeafPingCallback callback);
// Starts the engine from the configuration file at `config_path` (NUL-terminated UTF-8);
// blocks while the tunnel runs and returns when it ends, by itself or after leaf_shutdown.
using LeafRunFn = std::int32_t (*)(std::int32_t runtime_id, const char* config_path,
                                   LeafLogCallback log);
// Re-reads the rewritten configuration file of the running engine.
using LeafReloadFn = std::int32_t (*)(std::int32_t runtime_id);

// Export names in the order the service looks them up.
inline constexpr const char* kLeafRunWithConfigString = "leaf_run_with_config_string";
inline constexpr const char* kLeafShutdown = "leaf_shutdown";
inline constexpr const char* kLeafTrafficStatistics = "leaf_traffic_statistics";
inline constexpr const char* kLeafPing = "leaf_ping";
inline constexpr const char* kLeafRun = "leaf_run";
inline constexpr const char* kLeafReload = "leaf_reload";

}  // namespace Tamrel::vpn::Leaf
