// Binding of the leaf engine library to the service: loads leaf.dll from the executable's
// folder once at service start, runs each trojan tunnel on an engine thread that blocks in
// leaf_run, stops and reloads it, runs node pings, and routes the engine's call-backs (log lines
// to LeafLog.log, ping results to the user interface).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "leaf/leaf_api.h"
#include "win/windows.h"

namespace Tamrel::vpn::Leaf {

class LeafRun;
struct PingThreads;

// Log call-back handed to leaf_run: one engine line of `length` bytes, not NUL-terminated.
void CbLog(const char* text, std::int32_t length);
// Ping call-back handed to leaf_ping: sends the tag and the value (as unsigned decimal) to the
// user interface as message id 1.
void CbPing(const char* tag, std::int32_t value);

class LeafProxy {
 public:
  // The process-wide binding. The service host makes it during static initialisation, after the
  // UI call-back stub, so that it is destroyed (and the engine stopped) before that stub.
  static LeafProxy& Instance();

  LeafProxy();
  // Exit step: asks the engine to stop, waits a bounded time for the engine and ping threads,
  // then frees the library and closes the engine log. A thread that does not end in time keeps
  // the library (and the log) alive for the rest of the process.
  ~LeafProxy();
  LeafProxy(const LeafProxy&) = delete;
  LeafProxy& operator=(const LeafProxy&) = delete;

  // Loads leaf.dll from the Windows path `folder` (empty: the executable's folder) and looks up
  // its six entry points; makes the engine log writer for <folder>\Log\LeafLog.log.
  // 0 loaded; 2 library file missing; 126 not loadable or an entry point missing.
  int Init(const std::wstring& folder = {});

  // True once all six entry points were found.
  bool Loaded() const { return loaded_ != 0; }

  // Called under ConnectionMutex. Writes leaf.conf, sets ConnectionState to 2 and starts the
  // engine thread. 0 started; 3 no data folder or leaf.conf not written; 85 the previous engine
  // has not ended; 126 library not loaded; 14 no event or thread could be made. On any failure
  // ConnectionState is left as it was.
  int LeafStart(const std::string& config, const std::string& session_id);
  // Called under ConnectionMutex. 2 leaf.conf not written; 126 library not loaded; else the
  // result of leaf_reload.
  int LeafReload(const std::string& config);
  // Called under ConnectionMutex. True once the current engine thread has ended (at once when
  // none was started); false when the library is not loaded, the wait fails or the engine has
  // not ended within the stop limit (the caller holds the connection mutex, and a service stop
  // waits for the call).
  bool LeafStop();

  // Body of an engine thread started by LeafStart.
  static void ThreadProcLeaf(LeafProxy* proxy, std::shared_ptr<LeafRun> run, std::string path,
                             std::string session_id);
  // Body of a detached ping thread: leaf_ping with the ping configuration, the comma-separated
  // tags and `count`; results arrive through CbPing.
  static void ThreadProcLeafPing(LeafProxy* proxy, std::string config, std::string tags, int count);

  // How long the exit step waits for the engine and ping threads before it gives up on them.
  void SetExitWaitForTesting(std::chrono::milliseconds wait) { exit_wait_ = wait; }
  // How long a stop waits for the engine to end.
  void SetStopWaitForTesting(std::chrono::milliseconds wait) { stop_wait_ = wait; }

 private:
  void Release();
  bool WaitForThreadsAtExit();
  std::shared_ptr<LeafRun> CurrentRun();

  int loaded_ = 0;
  HMODULE module_ = nullptr;  // kept even when a later lookup fails
  LeafRunWithConfigStringFn leaf_run_with_config_string_ = nullptr;
  LeafShutdownFn leaf_shutdown_ = nullptr;
  LeafTrafficStatisticsFn leaf_traffic_statistics_ = nullptr;
  LeafPingFn leaf_ping_ = nullptr;
  LeafRunFn leaf_run_ = nullptr;
  LeafReloadFn leaf_reload_ = nullptr;

  // The engine run started last; each run has its own completion events, so a stop can never
  // take the signal of an earlier run.
  std::mutex run_mutex_;
  std::shared_ptr<LeafRun> current_run_;

  // Ping threads inside leaf_ping; shared with them, so that a ping thread the exit step gave
  // up on never touches a destroyed proxy.
  std::shared_ptr<PingThreads> pings_;

  std::chrono::milliseconds exit_wait_{5000};
  std::chrono::milliseconds stop_wait_{5000};
};

}  // namespace Tamrel::vpn::Leaf
