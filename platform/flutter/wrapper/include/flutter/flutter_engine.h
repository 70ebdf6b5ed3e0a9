// A Flutter engine instance, for running Dart code with or without a view.
#pragma once

#include <flutter_windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "binary_messenger.h"
#include "dart_project.h"
#include "plugin_registry.h"

namespace flutter {

class FlutterEngine : public PluginRegistry {
 public:
  explicit FlutterEngine(const DartProject& project);
  virtual ~FlutterEngine();
  FlutterEngine(FlutterEngine const&) = delete;
  FlutterEngine& operator=(FlutterEngine const&) = delete;

  // Starts the Dart entry point of the project (or `entry_point`); once only.
  bool Run();
  bool Run(const char* entry_point);

  void ShutDown();

  // Runs pending engine work; for applications without a standard message loop.
  std::chrono::nanoseconds ProcessMessages();

  void ReloadSystemFonts();

  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override;

  BinaryMessenger* messenger() { return messenger_.get(); }

 private:
  friend class FlutterViewController;

  // Hands the engine to a view controller, which owns it from then on.
  FlutterDesktopEngineRef RelinquishEngine();

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessenger> messenger_;
  bool owns_engine_ = true;
  bool has_been_run_ = false;
};

}  // namespace flutter
