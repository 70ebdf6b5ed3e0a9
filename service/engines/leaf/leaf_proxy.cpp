#include "leaf/leaf_proxy.h"

#include <array>
#include <system_error>
#include <type_traits>

#include <plog/Log.h>

namespace Tamrel::vpn::Leaf {

namespace {

// GetProcAddress yields a generic function pointer; going through void(*)() keeps the cast to
// the export's real type free of cast-function-type warnings on every compiler.
template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

LeafProxy& LeafProxy::Instance() {
  static LeafProxy proxy;
  return proxy;
}

LeafProxy::LeafProxy() : sync_event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

LeafProxy::~LeafProxy() {
  if (sync_event_ != nullptr) CloseHandle(sync_event_);
  Release();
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

int LeafProxy::Init(const std::filesystem::path& folder_given) {
  std::filesystem::path folder = folder_given;
  if (folder.empty()) {
    std::array<wchar_t, MAX_PATH> module_path{};
    const DWORD length = GetModuleFileNameW(nullptr, module_path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      const DWORD error = GetLastError();
      PLOG_ERROR << "GetModuleFileName failed: " << error;
      return ERROR_MOD_NOT_FOUND;
    }
    folder = std::filesystem::path(module_path.data()).parent_path();
  }
  const std::filesystem::path log_path = folder / L"Log" / L"LeafLog.log";
  PLOG_INFO << "leaf log path: " << log_path.wstring();

  // A second Init must not leak the library loaded by the first.
  Release();

  const std::filesystem::path library = folder / L"leaf.dll";
  std::error_code ec;
  if (!std::filesystem::exists(library, ec)) {
    PLOG_ERROR << "can not find target dll: " << library.wstring();
    return ERROR_FILE_NOT_FOUND;
  }
  module_ = LoadLibraryW(library.wstring().c_str());
  if (module_ == nullptr) {
    const DWORD error = GetLastError();
    PLOG_ERROR << "LoadLibrary failed: " << error;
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
    PLOG_ERROR << "GetProcAddress " << missing << " failed: " << error;
    return ERROR_MOD_NOT_FOUND;
  }
  loaded_ = 1;
  return 0;
}

}  // namespace Tamrel::vpn::Leaf
