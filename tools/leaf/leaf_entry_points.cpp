// Stand-in for the leaf engine library. It exports the engine's six entry points with their
// real signatures. It carries no traffic: a run reads and checks its configuration, reports log
// lines and blocks until shut down; a ping measures the TCP connect time to each outbound's
// server.
#include <cstdint>
#include <type_traits>

#include "engine_runtime.h"
#include "leaf/leaf_api.h"
#include "outbound_ping.h"

#ifdef _WIN32
#define LEAF_EXPORT extern "C" __declspec(dllexport)
#else
#define LEAF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace api = Tamrel::vpn::Leaf;

LEAF_EXPORT std::int32_t leaf_run_with_config_string(std::int32_t runtime_id, const char* config,
                                                     api::LeafLogCallback log) {
  return leaf_standin::RunFromText(runtime_id, config, log);
}

LEAF_EXPORT bool leaf_shutdown(std::int32_t runtime_id) {
  return leaf_standin::Shutdown(runtime_id);
}

LEAF_EXPORT std::int32_t leaf_traffic_statistics(std::int32_t runtime_id, std::uint64_t* uplink,
                                                 std::uint64_t* downlink) {
  return leaf_standin::TrafficStatistics(runtime_id, uplink, downlink);
}

#ifndef LEAF_STANDIN_WITHOUT_PING
LEAF_EXPORT std::int32_t leaf_ping(const char* config, const char* tags, std::int32_t parallel,
                                   api::LeafPingCallback callback) {
  return leaf_standin::Ping(config, tags, parallel, callback);
}
static_assert(std::is_same_v<decltype(&leaf_ping), api::LeafPingFn>);
#endif

LEAF_EXPORT std::int32_t leaf_run(std::int32_t runtime_id, const char* config_path,
                                  api::LeafLogCallback log) {
  return leaf_standin::RunFromFile(runtime_id, config_path, log);
}

LEAF_EXPORT std::int32_t leaf_reload(std::int32_t runtime_id) {
  return leaf_standin::Reload(runtime_id);
}

static_assert(
    std::is_same_v<decltype(&leaf_run_with_config_string), api::LeafRunWithConfigStringFn>);
static_assert(std::is_same_v<decltype(&leaf_shutdown), api::LeafShutdownFn>);
static_assert(std::is_same_v<decltype(&leaf_traffic_statistics), api::LeafTrafficStatisticsFn>);
static_assert(std::is_same_v<decltype(&leaf_run), api::LeafRunFn>);
static_assert(std::is_same_v<decltype(&leaf_reload), api::LeafReloadFn>);
