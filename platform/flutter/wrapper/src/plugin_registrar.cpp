// Registrars, their manager, and the Windows registrar's window-procedure delegates.
#include "flutter/plugin_registrar.h"

#include "binary_messenger_impl.h"
#include "flutter/plugin_registrar_windows.h"

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar) {
  messenger_ =
      std::make_unique<BinaryMessengerImpl>(FlutterDesktopPluginRegistrarGetMessenger(registrar));
}

PluginRegistrar::~PluginRegistrar() {
  // Plugins first: they may still use the messenger while they go.
  ClearPlugins();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.insert(std::move(plugin));
}

void PluginRegistrar::ClearPlugins() { plugins_.clear(); }

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  // Never destroyed: plugins must not be torn down by exit-time code after the engine is gone.
  static PluginRegistrarManager* instance = new PluginRegistrarManager();
  return instance;
}

void PluginRegistrarManager::OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  GetInstance()->registrars_.erase(registrar);
}

PluginRegistrarWindows::PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef core_registrar)
    : PluginRegistrar(core_registrar) {
  if (FlutterDesktopViewRef view = FlutterDesktopPluginRegistrarGetView(core_registrar))
    view_ = std::make_unique<FlutterView>(view);
}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // Plugins unregister their delegates as they go, so they must go while the map exists.
  ClearPlugins();
  if (!window_proc_delegates_.empty()) {
    FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(registrar(),
                                                                      OnTopLevelWindowProc);
  }
}

int PluginRegistrarWindows::RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
  if (window_proc_delegates_.empty()) {
    FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(registrar(),
                                                                    OnTopLevelWindowProc, this);
  }
  const int id = next_window_proc_delegate_id_++;
  window_proc_delegates_.emplace(id, std::move(delegate));
  return id;
}

void PluginRegistrarWindows::UnregisterTopLevelWindowProcDelegate(int proc_id) {
  window_proc_delegates_.erase(proc_id);
  if (window_proc_delegates_.empty()) {
    FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(registrar(),
                                                                      OnTopLevelWindowProc);
  }
}

bool PluginRegistrarWindows::OnTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam, void* registrar, LRESULT* result) {
  auto* self = static_cast<PluginRegistrarWindows*>(registrar);
  // A delegate may unregister itself, or another, while it runs.
  const std::map<int, WindowProcDelegate> delegates = self->window_proc_delegates_;
  for (const auto& [id, delegate] : delegates) {
    if (std::optional<LRESULT> answer = delegate(hwnd, message, wparam, lparam)) {
      *result = *answer;
      return true;
    }
  }
  return false;
}

}  // namespace flutter
