// Stand-in for the leaf engine library. It exports the engine's six entry points with their
// real signatures; it carries no traffic yet, so every call that would need a running engine
// says so with a non-zero result instead of pretending to succeed.
#include <cstdint>
#include <type_traits>

#include "leaf/leaf_api.h"

#ifdef _WIN32
#define LEAF_EXPORT extern "C" __declspec(dllexport)
#else
#define LEAF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

namespace api = Tamrel::vpn::Leaf;

// The engine is not part of this stand-in: nothing can be started, reloaded or measured.
constexpr std::int32_t kEngineNotAvailable = 1;

}  // namespace

LEAF_EXPORT std::int32_t leaf_run_with_config_string(std::int32_t, const char*,
                                                     api::LeafLogCallback) {
  return kEngineNotAvailable;
}

// Nothing ever runs, so there is nothing left to stop: the request is fulfilled at once.
LEAF_EXPORT bool leaf_shutdown(std::int32_t) { return true; }

LEAF_EXPORT std::int32_t leaf_traffic_statistics(std::int32_t, std::uint64_t*, std::uint64_t*) {
  return kEngineNotAvailable;
}

#ifndef LEAF_STANDIN_WITHOUT_PING
LEAF_EXPORT std::int32_t leaf_ping(const char*, const char*, std::int32_t, api::LeafPingCallback) {
  return kEngineNotAvailable;
}
static_assert(std::is_same_v<decltype(&leaf_ping), api::LeafPingFn>);
#endif

LEAF_EXPORT std::int32_t leaf_run(std::int32_t, const char*, api::LeafLogCallback) {
  return kEngineNotAvailable;
}

LEAF_EXPORT std::int32_t leaf_reload(std::int32_t) { return kEngineNotAvailable; }

static_assert(
    std::is_same_v<decltype(&leaf_run_with_config_string), api::LeafRunWithConfigStringFn>);
static_assert(std::is_same_v<decltype(&leaf_shutdown), api::LeafShutdownFn>);
static_assert(std::is_same_v<decltype(&leaf_traffic_statistics), api::LeafTrafficStatisticsFn>);
static_assert(std::is_same_v<decltype(&leaf_run), api::LeafRunFn>);
static_assert(std::is_same_v<decltype(&leaf_reload), api::LeafReloadFn>);
