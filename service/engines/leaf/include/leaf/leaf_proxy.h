// Binding of the leaf engine library to the service: loads leaf.dll from the executable's
// folder and looks its entry points up once at service start.
#pragma once

#include <filesystem>

#include "leaf/leaf_api.h"
#include "win/windows.h"

namespace Tamrel::vpn::Leaf {

class LeafProxy {
 public:
  // The process-wide binding. Made on first use; the service host makes it during static
  // initialisation so that its place in the construction (and destruction) order is fixed.
  static LeafProxy& Instance();

  LeafProxy();
  // Exit step: the library is freed at process end.
  ~LeafProxy();
  LeafProxy(const LeafProxy&) = delete;
  LeafProxy& operator=(const LeafProxy&) = delete;

  // Loads leaf.dll from `folder` (empty: the executable's folder) and looks up its six entry
  // points. 0 loaded; 2 library file missing; 126 not loadable or an entry point missing.
  int Init(const std::filesystem::path& folder = {});

  // True once all six entry points were found.
  bool Loaded() const { return loaded_ != 0; }

 private:
  void Release();

  int loaded_ = 0;
  HMODULE module_ = nullptr;  // kept even when a later lookup fails
  LeafRunWithConfigStringFn leaf_run_with_config_string_ = nullptr;
  LeafShutdownFn leaf_shutdown_ = nullptr;
  LeafTrafficStatisticsFn leaf_traffic_statistics_ = nullptr;
  LeafPingFn leaf_ping_ = nullptr;
  LeafRunFn leaf_run_ = nullptr;
  LeafReloadFn leaf_reload_ = nullptr;
  // Set by the engine thread when it ends; auto-reset.
  HANDLE sync_event_ = nullptr;
};

}  // namespace Tamrel::vpn::Leaf
