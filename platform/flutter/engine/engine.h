// The stand-in engine behind the embedding's C API. There is no Dart VM: the Dart side is
// played through winsim/flutter_dart.h. What the embedding guarantees to native code is kept:
// incoming messages run on the platform thread (the thread that created the engine) when it
// dispatches its window messages; sends and responses are accepted from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "flutter_windows.h"
#include "winsim/flutter_dart.h"

struct FlutterDesktopMessenger {
  FlutterDesktopEngine* engine;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine;
};

struct FlutterDesktopView {
  HWND hwnd = nullptr;
};

struct _FlutterPlatformMessageResponseHandle {
  std::uint64_t id;
  std::string channel;
};

struct FlutterDesktopEngine {
  explicit FlutterDesktopEngine(const FlutterDesktopEngineProperties& properties);
  ~FlutterDesktopEngine();
  FlutterDesktopEngine(const FlutterDesktopEngine&) = delete;
  FlutterDesktopEngine& operator=(const FlutterDesktopEngine&) = delete;

  bool Run(const char* entry_point);
  // Destroys the registrar (its destruction handlers run) and stops delivering messages.
  void Shutdown();

  // Queues work for the platform thread and wakes it.
  void PostTask(std::function<void()> task);
  void RunTasks();

  // Dart -> native: runs on the platform thread.
  void Deliver(const std::string& channel, const std::vector<std::uint8_t>& message,
               std::uint64_t id);
  void SendResponse(const FlutterDesktopMessageResponseHandle* handle, const std::uint8_t* data,
                    std::size_t size);
  // Native -> Dart.
  bool SendToDart(const char* channel, const std::uint8_t* data, std::size_t size,
                  FlutterDesktopBinaryReply reply, void* user_data);
  void SetCallback(const char* channel, FlutterDesktopMessageCallback callback, void* user_data);

  std::uint64_t DartSend(std::string_view channel, std::vector<std::uint8_t> message);
  bool DartReceive(winsim::flutter::DartInbound* out, std::chrono::milliseconds timeout);
  void DartRespond(std::uint64_t id, std::vector<std::uint8_t> reply);

  void AddDestructionHandler(FlutterDesktopOnPluginRegistrarDestroyed callback);
  void RegisterDelegate(FlutterDesktopWindowProcCallback delegate, void* user_data);
  void UnregisterDelegate(FlutterDesktopWindowProcCallback delegate);
  bool HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                LRESULT* result);

  const std::wstring assets_path;
  const std::wstring icu_data_path;
  const std::wstring aot_library_path;
  std::string entrypoint;
  const std::vector<std::string> arguments;

  FlutterDesktopMessenger messenger{this};
  FlutterDesktopPluginRegistrar registrar{this};
  FlutterDesktopView* view = nullptr;  // set while a view controller owns the engine
  bool running = false;

 private:
  struct Handler {
    FlutterDesktopMessageCallback callback;
    void* user_data;
  };
  struct NativeReply {
    FlutterDesktopBinaryReply reply;
    void* user_data;
  };
  using Delegate = std::pair<FlutterDesktopWindowProcCallback, void*>;

  HWND task_window_ = nullptr;
  bool shut_down_ = false;

  std::mutex mutex_;
  std::condition_variable inbox_changed_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, Handler> handlers_;
  std::deque<std::function<void()>> tasks_;
  std::map<const FlutterDesktopMessageResponseHandle*,
           std::unique_ptr<FlutterDesktopMessageResponseHandle>>
      open_responses_;
  std::map<std::uint64_t, NativeReply> native_replies_;
  std::deque<winsim::flutter::DartInbound> inbox_;
  std::vector<FlutterDesktopOnPluginRegistrarDestroyed> destruction_handlers_;
  std::vector<Delegate> delegates_;
};

struct FlutterDesktopViewController {
  std::unique_ptr<FlutterDesktopEngine> engine;
  FlutterDesktopView view;
};
