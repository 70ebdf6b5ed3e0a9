#include "leaf/leaf_proxy.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <plog/Log.h>

#include "data_files/data_files.h"
#include "engine_log.h"
#include "files/files.h"
#include "files/path.h"
#include "leaf/leaf_log_writer.h"
#include "leaf_run.h"
#include "connection_state/connection_state.h"
#include "ping/ping_threads.h"
#include "text/text_conversion.h"
#include "ui_callback/ui_callback.h"

namespace Tamrel::vpn::Leaf {

// Ping threads inside leaf_ping. Shared with each ping thread, so that one the exit step gave
// up on still finds it when leaf_ping finally returns.
struct PingThreads {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};

namespace {

// The service runs one engine instance.
constexpr std::int32_t kRuntimeId = 1;
constexpr int kLeafLogMaxSize = 0x200000;
constexpr int kLeafLogMaxFiles = 3;
constexpr DWORD kStopPollMs = 100;

// Set when the exit step gave up on an engine or ping thread: from then on the call-backs no
// longer reach the user interface, whose stub is destroyed after the binding.
std::atomic<bool> callbacks_detached{false};

// GetProcAddress yields a generic function pointer; going through void(*)() keeps the cast to
// the export's real type free of cast-function-type warnings on every compiler.
template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// <ProgramData>\ORVANE\Connection\leaf.conf, or empty when there is no data folder.
std::wstring LeafConfigPath() {
  std::wstring data_dir;
  if (!common::file::GetOrvaneProgramDataDir(data_dir)) return {};
  return common::path::Join(common::path::Join(data_dir, L"Connection"), L"leaf.conf");
}

// 0 written; else the reason: 3 no data folder, or WriteFile's code.
int WriteLeafConfig(const std::string& config, std::wstring& path) {
  path = LeafConfigPath();
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  const int result = common::file::WriteFile(path, config);
  return result;
}

EventHandle NewManualResetEvent() {
  return EventHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

}  // namespace

void CbLog(const char* text, std::int32_t length) {
  // A negative length, or a text missing behind a positive one, is not a line.
  if (length < 0 || (text == nullptr && length > 0)) return;
  std::string line;
  line.reserve(static_cast<std::size_t>(length) + 1);
  if (length > 0) line.assign(text, static_cast<std::size_t>(length));
  line += '\n';
  WriteEngineLog(line);
}

void CbPing(const char* tag, std::int32_t value) {
  // A stopping service reports nothing more: the ping thread is to end before the process does.
  if (tag == nullptr || callbacks_detached.load() ||
      ::vpn::ping::PingThreads::Instance().Stopping())
    return;
  const int result = SendPingResult(tag, value);
  if (result != 0) PLOG_ERROR << "send data to UI fail" << result;
}

LeafProxy& LeafProxy::Instance() {
  static LeafProxy proxy;
  return proxy;
}

LeafProxy::LeafProxy() : pings_(std::make_shared<PingThreads>()) {}

LeafProxy::~LeafProxy() {
  if (leaf_shutdown_ != nullptr) leaf_shutdown_(kRuntimeId);
  if (WaitForThreadsAtExit()) {
    Release();
    CloseEngineLog();
    return;
  }
  // An engine or ping thread can still call into the library: keep it loaded, and keep the
  // engine log, for the rest of the process.
  callbacks_detached = true;
  loaded_ = 0;
}

bool LeafProxy::WaitForThreadsAtExit() {
  const auto deadline = std::chrono::steady_clock::now() + exit_wait_;
  if (const std::shared_ptr<LeafRun> run = CurrentRun()) {
    while (WaitForSingleObject(run->done(), kStopPollMs) == WAIT_TIMEOUT) {
      if (std::chrono::steady_clock::now() >= deadline) {
        run->Abandon();
        return false;
      }
      // A run that had not started its tunnel at the first request needs another.
      if (leaf_shutdown_ != nullptr) leaf_shutdown_(kRuntimeId);
    }
  }
  std::unique_lock<std::mutex> lock(pings_->mutex);
  return pings_->idle.wait_until(lock, deadline, [&] { return pings_->running == 0; });
}

std::shared_ptr<LeafRun> LeafProxy::CurrentRun() {
  std::lock_guard<std::mutex> hold(run_mutex_);
  return current_run_;
}

void LeafProxy::Release() {
  loaded_ = 0;
  leaf_run_with_config_string_ = nullptr;
  leaf_shutdown_ = nullptr;
  leaf_traffic_statistics_ = nullptr;
  leaf_ping_ = nullptr;
  leaf_run_ = nullptr;
  leaf_reload_ = nullptr;
  if (module_ != nullptr) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

int LeafProxy::Init(const std::wstring& folder_given) {
  std::wstring folder = folder_given;
  if (folder.empty()) {
    std::array<wchar_t, MAX_PATH> module_path{};
    const DWORD length = GetModuleFileNameW(nullptr, module_path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      const DWORD error = GetLastError();
      PLOG_ERROR << "GetModuleFileName failed: " << static_cast<unsigned>(error);
      return ERROR_MOD_NOT_FOUND;
    }
    folder = common::path::Parent(module_path.data());
  }
  const std::wstring log_path =
      common::path::Join(common::path::Join(folder, L"Log"), L"LeafLog.log");
  PLOG_INFO << "leaf log path: " << log_path;
  InstallEngineLog(std::make_unique<LeafLogWriter>(log_path, kLeafLogMaxSize, kLeafLogMaxFiles));

  // A second Init must not leak the library loaded by the first.
  Release();

  const std::wstring library = common::path::Join(folder, L"leaf.dll");
  if (!common::file::IsFile(library)) {
    PLOG_ERROR << "can not find target dll: " << library;
    return ERROR_FILE_NOT_FOUND;
  }
  module_ = LoadLibraryW(library.c_str());
  if (module_ == nullptr) {
    const DWORD error = GetLastError();
    PLOG_ERROR << "LoadLibrary failed: " << static_cast<unsigned>(error);
    return ERROR_MOD_NOT_FOUND;
  }

  // Looked up in the library's documented order; the first missing entry ends the lookup.
  const char* missing = nullptr;
  DWORD error = 0;
  const auto bind = [&](auto& slot, const char* name) {
    if (missing != nullptr) return;
    slot = LookUp<std::remove_reference_t<decltype(slot)>>(module_, name);
    if (slot == nullptr) {
      error = GetLastError();
      missing = name;
    }
  };
  bind(leaf_run_with_config_string_, kLeafRunWithConfigString);
  bind(leaf_shutdown_, kLeafShutdown);
  bind(leaf_traffic_statistics_, kLeafTrafficStatistics);
  bind(leaf_ping_, kLeafPing);
  bind(leaf_run_, kLeafRun);
  bind(leaf_reload_, kLeafReload);
  if (missing != nullptr) {
    PLOG_ERROR << "GetProcAddress " << missing << " failed: " << static_cast<unsigned>(error);
    return ERROR_MOD_NOT_FOUND;
  }
  loaded_ = 1;
  return 0;
}

int LeafProxy::LeafStart(const std::string& config, const std::string& session_id) {
  PLOG_DEBUG << "start";
  if (loaded_ == 0) {
    PLOG_ERROR << "leaf_run_with_config_string not found";
    return ERROR_MOD_NOT_FOUND;
  }
  // A stop that failed leaves its engine running; a second engine must not start beside it.
  if (const std::shared_ptr<LeafRun> previous = CurrentRun();
      previous != nullptr && !previous->Ended()) {
    PLOG_ERROR << "previous leaf engine still running";
    return ERROR_ALREADY_ASSIGNED;
  }

  std::wstring path;
  if (const int written = WriteLeafConfig(config, path); written != 0) {
    PLOG_ERROR << "write config error";
    return written;
  }
  // leaf_run takes the path as UTF-8; a path that cannot be converted is refused, not altered.
  std::string path_utf8 = common::text::Utf8FromWide(path, common::text::OnInvalid::kFail);
  if (path_utf8.empty()) {
    PLOG_ERROR << "write config error";
    return ERROR_PATH_NOT_FOUND;
  }

  EventHandle ended = NewManualResetEvent();
  EventHandle done = NewManualResetEvent();
  if (ended.get() == nullptr || done.get() == nullptr) {
    PLOG_ERROR << "CreateEvent error " << static_cast<unsigned>(GetLastError());
    return ERROR_OUTOFMEMORY;
  }
  auto run = std::make_shared<LeafRun>(std::move(ended), std::move(done));

  // Set before the thread exists: an engine that fails at once must find the state it clears.
  ConnectionState.store(kConnectionLeaf);
  {
    std::lock_guard<std::mutex> hold(run_mutex_);
    current_run_ = run;
  }
  try {
    std::thread(&LeafProxy::ThreadProcLeaf, this, run, std::move(path_utf8), session_id).detach();
  } catch (const std::system_error& e) {
    PLOG_ERROR << "leaf thread not started: " << e.what();
    {
      std::lock_guard<std::mutex> hold(run_mutex_);
      current_run_.reset();
    }
    ConnectionState.store(kConnectionNone);
    return ERROR_OUTOFMEMORY;
  }
  PLOG_DEBUG << "over";
  return 0;
}

void LeafProxy::ThreadProcLeaf(LeafProxy* proxy, std::shared_ptr<LeafRun> run, std::string path,
                               std::string session_id) {
  PLOG_DEBUG << "leaf thread start";
  const LeafRunFn leaf_run = proxy->leaf_run_;
  const std::int32_t result = leaf_run(kRuntimeId, path.c_str(), CbLog);
  // From here on `proxy` is not used: the exit step may have destroyed it.
  if (!run->FinishEngine()) return;
  PLOG_DEBUG << "leaf thread over " << result;
  PLOG_INFO << "send stop event to UI";
  if (!callbacks_detached.load()) {
    const int sent = SendTunnelStopped(session_id);
    if (sent != 0) PLOG_ERROR << "send data to UI fail " << sent;
  }
  PLOG_INFO << "send stop event to UI over";
  run->SetDone();
}

int LeafProxy::LeafReload(const std::string& config) {
  if (loaded_ == 0) {
    PLOG_ERROR << "leaf lib not load properly";
    return ERROR_MOD_NOT_FOUND;
  }
  std::wstring path;
  if (WriteLeafConfig(config, path) != 0) {
    PLOG_ERROR << "write config error";
    return ERROR_FILE_NOT_FOUND;
  }
  return leaf_reload_(kRuntimeId);
}

bool LeafProxy::LeafStop() {
  if (loaded_ == 0) return false;
  const std::shared_ptr<LeafRun> run = CurrentRun();
  // Bounded: an engine that never ends must not hold the connection mutex, and with it a
  // service stop, for ever.
  const auto limit = std::chrono::steady_clock::now() + stop_wait_;
  DWORD wait = WAIT_TIMEOUT;
  do {
    const bool asked = leaf_shutdown_(kRuntimeId);
    PLOG_INFO << "loop try stop leaf (bool) " << (asked ? 1 : 0);
    // No engine was ever started: nothing to wait for.
    if (run == nullptr) return true;
    wait = WaitForSingleObject(run->ended(), kStopPollMs);
  } while (wait == WAIT_TIMEOUT && std::chrono::steady_clock::now() < limit);
  if (wait == WAIT_OBJECT_0) return true;
  if (wait == WAIT_TIMEOUT) {
    PLOG_ERROR << "leaf did not stop in " << stop_wait_.count() << " ms";
  } else {
    PLOG_ERROR << "sync event invalid, ec  " << static_cast<unsigned>(GetLastError());
  }
  run->GiveUpState();
  return false;
}

void LeafProxy::ThreadProcLeafPing(LeafProxy* proxy, std::string config, std::string tags,
                                   int count) {
  if (proxy->loaded_ == 0) {
    PLOG_ERROR << "leaf lib not load properly";
    return;
  }
  const std::shared_ptr<PingThreads> pings = proxy->pings_;
  const LeafPingFn leaf_ping = proxy->leaf_ping_;
  {
    std::lock_guard<std::mutex> hold(pings->mutex);
    ++pings->running;
  }
  PLOG_INFO << "start";
  leaf_ping(config.c_str(), tags.c_str(), count, CbPing);
  PLOG_INFO << "over";
  std::lock_guard<std::mutex> hold(pings->mutex);
  --pings->running;
  pings->idle.notify_all();
}

}  // namespace Tamrel::vpn::Leaf
