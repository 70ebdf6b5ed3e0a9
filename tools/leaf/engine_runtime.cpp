#include "engine_runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine_config.h"

namespace leaf_standin {

namespace {

using Tamrel::vpn::Leaf::LeafLogCallback;
using Clock = std::chrono::steady_clock;

constexpr auto kHeartbeat = std::chrono::milliseconds(250);

struct Runtime {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool ignore_shutdown = false;
  std::optional<std::string> path;  // none when started from a text
  EngineConfig config;
  LeafLogCallback log = nullptr;
};

std::mutex runtimes_mutex;
std::map<std::int32_t, std::shared_ptr<Runtime>> runtimes;

void Emit(LeafLogCallback log, const std::string& line) {
  if (log != nullptr) log(line.data(), static_cast<std::int32_t>(line.size()));
}

std::string Describe(const EngineConfig& config) {
  return "outbound Proxy: trojan " + config.host + ":" + std::to_string(config.port) + ", sni " +
         config.sni + "; " + std::to_string(config.rules.size()) + " domain rules, final " +
         config.final_target;
}

std::optional<Clock::duration> EndAfter() {
  const char* value = std::getenv(kEndAfterVariable);
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

bool IgnoresShutdown() {
  const char* value = std::getenv(kIgnoreShutdownVariable);
  return value != nullptr && std::string(value) == "1";
}

std::int32_t Run(std::int32_t runtime_id, std::optional<std::string> path, const std::string& text,
                 LeafLogCallback log) {
  auto runtime = std::make_shared<Runtime>();
  std::string error;
  if (!ParseEngineConfig(text, runtime->config, error)) {
    Emit(log, "[ERROR] config error: " + error);
    return kConfigUnusable;
  }
  runtime->path = std::move(path);
  runtime->ignore_shutdown = IgnoresShutdown();
  runtime->log = runtime->config.LogsToCallback() ? log : nullptr;
  {
    std::lock_guard<std::mutex> hold(runtimes_mutex);
    if (!runtimes.emplace(runtime_id, runtime).second) {
      Emit(log, "[ERROR] runtime " + std::to_string(runtime_id) + " is already running");
      return kRuntimeBusy;
    }
  }
  const std::string name = "runtime " + std::to_string(runtime_id);
  Emit(runtime->log, "[INFO] " + name + " starting, dns " + runtime->config.dns_server + ", tun " +
                         runtime->config.tun);
  Emit(runtime->log, "[INFO] " + Describe(runtime->config));

  const auto start = Clock::now();
  const std::optional<Clock::duration> end_after = EndAfter();
  bool ended_by_itself = false;
  {
    std::unique_lock<std::mutex> lock(runtime->mutex);
    while (!runtime->stop) {
      auto next = Clock::now() + kHeartbeat;
      if (end_after) {
        if (Clock::now() - start >= *end_after) {
          ended_by_itself = true;
          break;
        }
        next = std::min(next, start + *end_after);
      }
      if (runtime->wake.wait_until(lock, next, [&] { return runtime->stop; })) break;
      const auto up = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      const std::string line =
          "[DEBUG] " + name + " up " + std::to_string(up.count()) + " ms, 0 bytes up, 0 bytes down";
      lock.unlock();
      Emit(runtime->log, line);
      lock.lock();
    }
  }
  {
    std::lock_guard<std::mutex> hold(runtimes_mutex);
    runtimes.erase(runtime_id);
  }
  Emit(runtime->log,
       ended_by_itself ? "[WARN] " + name + " tunnel ended" : "[INFO] " + name + " shut down");
  return kOk;
}

std::shared_ptr<Runtime> Find(std::int32_t runtime_id) {
  std::lock_guard<std::mutex> hold(runtimes_mutex);
  const auto found = runtimes.find(runtime_id);
  return found == runtimes.end() ? nullptr : found->second;
}

}  // namespace

std::int32_t RunFromFile(std::int32_t runtime_id, const char* path, LeafLogCallback log) {
  if (path == nullptr) return kBadArgument;
  std::string text;
  if (!ReadConfigFile(path, text)) {
    Emit(log, std::string("[ERROR] can not read config file ") + path);
    return kConfigUnreadable;
  }
  return Run(runtime_id, std::string(path), text, log);
}

std::int32_t RunFromText(std::int32_t runtime_id, const char* text, LeafLogCallback log) {
  if (text == nullptr) return kBadArgument;
  return Run(runtime_id, std::nullopt, text, log);
}

bool Shutdown(std::int32_t runtime_id) {
  const std::shared_ptr<Runtime> runtime = Find(runtime_id);
  if (runtime == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(runtime->mutex);
    if (!runtime->ignore_shutdown) runtime->stop = true;
  }
  runtime->wake.notify_all();
  return true;
}

std::int32_t Reload(std::int32_t runtime_id) {
  const std::shared_ptr<Runtime> runtime = Find(runtime_id);
  if (runtime == nullptr) return kNoRuntime;
  if (!runtime->path) return kConfigUnreadable;
  std::string text;
  if (!ReadConfigFile(*runtime->path, text)) {
    Emit(runtime->log, "[ERROR] reload: can not read config file " + *runtime->path);
    return kConfigUnreadable;
  }
  EngineConfig config;
  std::string error;
  if (!ParseEngineConfig(text, config, error)) {
    // The running configuration stays in force.
    Emit(runtime->log, "[ERROR] reload: config error: " + error);
    return kConfigUnusable;
  }
  const std::string description = Describe(config);
  {
    std::lock_guard<std::mutex> hold(runtime->mutex);
    runtime->config = std::move(config);
  }
  Emit(runtime->log, "[INFO] reloaded, " + description);
  return kOk;
}

std::int32_t TrafficStatistics(std::int32_t runtime_id, std::uint64_t* uplink,
                               std::uint64_t* downlink) {
  if (uplink == nullptr || downlink == nullptr) return kBadArgument;
  if (Find(runtime_id) == nullptr) return kNoRuntime;
  // The stand-in carries no traffic.
  *uplink = 0;
  *downlink = 0;
  return kOk;
}

}  // namespace leaf_standin
