// The application-side engine and view controller over the C API.
#include "flutter/flutter_engine.h"

#include <iostream>
#include <vector>

#include "binary_messenger_impl.h"
#include "flutter/flutter_view_controller.h"

namespace flutter {

// The C strings point into the project's members and into the local arguments vector built from
// the project's entry-point arguments.
FlutterEngine::FlutterEngine(const DartProject& project) {
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = project.assets_path().c_str();
  properties.icu_data_path = project.icu_data_path().c_str();
  properties.aot_library_path = project.aot_library_path().c_str();
  properties.dart_entrypoint = project.dart_entrypoint().c_str();
  std::vector<const char*> arguments;
  for (const std::string& argument : project.dart_entrypoint_arguments())
    arguments.push_back(argument.c_str());
  properties.dart_entrypoint_argc = static_cast<int>(arguments.size());
  properties.dart_entrypoint_argv = arguments.empty() ? nullptr : arguments.data();

  engine_ = FlutterDesktopEngineCreate(&properties);
  messenger_ = std::make_unique<BinaryMessengerImpl>(FlutterDesktopEngineGetMessenger(engine_));
}

FlutterEngine::~FlutterEngine() { ShutDown(); }

bool FlutterEngine::Run() { return Run(nullptr); }

bool FlutterEngine::Run(const char* entry_point) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot run an engine that failed creation." << std::endl;
    return false;
  }
  if (has_been_run_) {
    std::cerr << "Cannot run an engine more than once." << std::endl;
    return false;
  }
  const bool run_succeeded = FlutterDesktopEngineRun(engine_, entry_point);
  if (!run_succeeded) std::cerr << "Failed to start engine." << std::endl;
  // Set even when the run fails, so a failed engine cannot be started again.
  has_been_run_ = true;
  return run_succeeded;
}

// Destroys the engine only while this wrapper owns it; engine_ becomes null either way, so later
// Run and GetRegistrarForPlugin calls refuse and the destructor's call does nothing more.
void FlutterEngine::ShutDown() {
  if (engine_ != nullptr && owns_engine_) FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
}

std::chrono::nanoseconds FlutterEngine::ProcessMessages() {
  return std::chrono::nanoseconds(FlutterDesktopEngineProcessMessages(engine_));
}

void FlutterEngine::ReloadSystemFonts() { FlutterDesktopEngineReloadSystemFonts(engine_); }

// Returns nullptr after ShutDown or failed creation.
FlutterDesktopPluginRegistrarRef FlutterEngine::GetRegistrarForPlugin(
    const std::string& plugin_name) {
  if (engine_ == nullptr) {
    std::cerr << "Cannot get plugin registrar on an engine that isn't running." << std::endl;
    return nullptr;
  }
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

// After this, ShutDown and the destructor leave the engine alive; whoever received the reference
// is responsible for it.
FlutterDesktopEngineRef FlutterEngine::RelinquishEngine() {
  owns_engine_ = false;
  return engine_;
}

FlutterViewController::FlutterViewController(int width, int height, const DartProject& project) {
  engine_ = std::make_unique<FlutterEngine>(project);
  // RelinquishEngine hands the engine to the view controller, so the FlutterEngine wrapper kept in
  // engine_ will not destroy it.
  controller_ = FlutterDesktopViewControllerCreate(width, height, engine_->RelinquishEngine());
  if (controller_ == nullptr) {
    std::cerr << "Failed to create view controller." << std::endl;
    // The C API destroyed the engine; do not hand out a wrapper around it.
    engine_.reset();
    return;
  }
  // Reached only when the controller exists; after a failure view_ and engine_ both stay empty.
  view_ = std::make_unique<FlutterView>(FlutterDesktopViewControllerGetView(controller_));
}

FlutterViewController::~FlutterViewController() {
  if (controller_ != nullptr) FlutterDesktopViewControllerDestroy(controller_);
}

void FlutterViewController::ForceRedraw() {
  if (controller_ != nullptr) FlutterDesktopViewControllerForceRedraw(controller_);
}

// Returns a value only when the engine consumed the message, holding its answer; without a
// controller every message passes on.
std::optional<LRESULT> FlutterViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message,
                                                                       WPARAM wparam,
                                                                       LPARAM lparam) {
  if (controller_ == nullptr) return std::nullopt;
  LRESULT result = 0;
  if (FlutterDesktopViewControllerHandleTopLevelWindowProc(controller_, hwnd, message, wparam,
                                                           lparam, &result))
    return result;
  return std::nullopt;
}

}  // namespace flutter
