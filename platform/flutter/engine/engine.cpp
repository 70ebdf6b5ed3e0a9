// The stand-in engine: channels, the platform-thread task window and the Dart side's mailbox.
#include "engine.h"

#include "winsim/windows_path.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

namespace {
namespace fs = std::filesystem;

constexpr wchar_t kTaskWindowClass[] = L"WinsimFlutterTaskRunnerWindow";
constexpr UINT kRunTasksMessage = WM_USER + 1;

std::mutex& LiveMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::set<FlutterDesktopEngine*>& Live() {
  static auto* live = new std::set<FlutterDesktopEngine*>;
  return *live;
}

std::wstring Text(const wchar_t* text) { return text == nullptr ? std::wstring() : text; }

// A path as the embedding was given it, for messages: a path that resolves to nothing on the
// machine still says what was asked for.
std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

// The host file of a Windows path; a relative one is taken from the executable's folder, as the
// embedding does.
fs::path Resolve(const std::wstring& windows_path) {
  std::wstring path = windows_path;
  winsim::paths::WindowsPath parsed;
  if (winsim::paths::Parse(path, &parsed) == ERROR_PATH_NOT_FOUND && !path.empty() &&
      path[0] != L'\\' && path[0] != L'/' && !(path.size() >= 2 && path[1] == L':')) {
    wchar_t exe[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, 1024);
    std::wstring folder(exe, n < 1024 ? n : 0);
    folder.resize(folder.find_last_of(L'\\') == std::wstring::npos ? 0
                                                                   : folder.find_last_of(L'\\'));
    path = folder + L"\\" + path;
  }
  return winsim::paths::Resolve(path).host;
}

std::vector<std::string> Arguments(const FlutterDesktopEngineProperties& properties) {
  std::vector<std::string> arguments;
  for (int i = 0; i < properties.dart_entrypoint_argc; ++i) {
    const char* argument = properties.dart_entrypoint_argv[i];
    arguments.emplace_back(argument == nullptr ? "" : argument);
  }
  return arguments;
}

LRESULT CALLBACK TaskWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasksMessage) {
    // Anything but the engine's own wake-up (a forged post, a stale one) is ignored.
    auto* engine = reinterpret_cast<FlutterDesktopEngine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (engine != nullptr) engine->RunTasks();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND CreateTaskWindow(FlutterDesktopEngine* engine) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TaskWindowProc;
  wc.lpszClassName = kTaskWindowClass;
  RegisterClassW(&wc);  // already registered by an earlier engine is fine
  HWND hwnd = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
  if (hwnd != nullptr) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
  return hwnd;
}

}  // namespace

FlutterDesktopEngine::FlutterDesktopEngine(const FlutterDesktopEngineProperties& properties)
    : assets_path(Text(properties.assets_path)),
      icu_data_path(Text(properties.icu_data_path)),
      aot_library_path(Text(properties.aot_library_path)),
      entrypoint(properties.dart_entrypoint == nullptr ? "" : properties.dart_entrypoint),
      arguments(Arguments(properties)) {
  task_window_ = CreateTaskWindow(this);
  std::lock_guard lock(LiveMutex());
  Live().insert(this);
}

FlutterDesktopEngine::~FlutterDesktopEngine() {
  Shutdown();
  std::lock_guard lock(LiveMutex());
  Live().erase(this);
}

bool FlutterDesktopEngine::Run(const char* entry_point) {
  if (running) return false;
  std::error_code ec;
  if (!fs::is_directory(Resolve(assets_path), ec)) {
    std::cerr << "Flutter engine: no assets folder at " << Utf8(assets_path) << std::endl;
    return false;
  }
  if (!fs::is_regular_file(Resolve(icu_data_path), ec)) {
    std::cerr << "Flutter engine: no ICU data file at " << Utf8(icu_data_path) << std::endl;
    return false;
  }
  if (entry_point != nullptr && *entry_point != '\0') entrypoint = entry_point;
  if (entrypoint.empty()) entrypoint = "main";
  running = true;
  return true;
}

void FlutterDesktopEngine::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  std::vector<FlutterDesktopOnPluginRegistrarDestroyed> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = destruction_handlers_;
  }
  // Plugins go first, while the view window they may have subclassed still exists.
  for (auto handler : handlers) handler(&registrar);
  {
    std::lock_guard lock(mutex_);
    handlers_.clear();
    tasks_.clear();
    open_responses_.clear();
    native_replies_.clear();
    delegates_.clear();
  }
  if (task_window_ != nullptr) {
    DestroyWindow(task_window_);
    task_window_ = nullptr;
  }
  running = false;
  inbox_changed_.notify_all();
}

void FlutterDesktopEngine::PostTask(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (shut_down_ || task_window_ == nullptr) return;
  tasks_.push_back(std::move(task));
  PostMessageW(task_window_, kRunTasksMessage, 0, 0);
}

void FlutterDesktopEngine::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void FlutterDesktopEngine::Deliver(const std::string& channel,
                                   const std::vector<std::uint8_t>& message, std::uint64_t id) {
  Handler handler{};
  const FlutterDesktopMessageResponseHandle* handle = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
      // No handler: Dart gets an empty reply, which it reads as a missing plugin.
      inbox_.push_back({winsim::flutter::DartInbound::Kind::kReply, id, channel, {}});
      inbox_changed_.notify_all();
      return;
    }
    handler = it->second;
    auto owned = std::make_unique<FlutterDesktopMessageResponseHandle>();
    owned->id = id;
    owned->channel = channel;
    handle = owned.get();
    open_responses_.emplace(handle, std::move(owned));
  }
  FlutterDesktopMessage desktop_message{};
  desktop_message.struct_size = sizeof(desktop_message);
  desktop_message.channel = channel.c_str();
  desktop_message.message = message.empty() ? nullptr : message.data();
  desktop_message.message_size = message.size();
  desktop_message.response_handle = handle;
  handler.callback(&messenger, &desktop_message, handler.user_data);
}

void FlutterDesktopEngine::SendResponse(const FlutterDesktopMessageResponseHandle* handle,
                                        const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  auto it = open_responses_.find(handle);
  if (it == open_responses_.end()) {
    std::cerr << "FlutterDesktopMessengerSendResponse: unknown or already used response handle"
              << std::endl;
    return;
  }
  winsim::flutter::DartInbound reply{
      winsim::flutter::DartInbound::Kind::kReply, it->second->id, it->second->channel, {}};
  if (data != nullptr) reply.data.assign(data, data + size);
  open_responses_.erase(it);
  inbox_.push_back(std::move(reply));
  inbox_changed_.notify_all();
}

bool FlutterDesktopEngine::SendToDart(const char* channel, const std::uint8_t* data,
                                      std::size_t size, FlutterDesktopBinaryReply reply,
                                      void* user_data) {
  if (channel == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (shut_down_) return false;
  const std::uint64_t id = next_id_++;
  if (reply != nullptr) native_replies_[id] = {reply, user_data};
  winsim::flutter::DartInbound message{
      winsim::flutter::DartInbound::Kind::kMessage, id, channel, {}};
  if (data != nullptr) message.data.assign(data, data + size);
  inbox_.push_back(std::move(message));
  inbox_changed_.notify_all();
  return true;
}

void FlutterDesktopEngine::SetCallback(const char* channel, FlutterDesktopMessageCallback callback,
                                       void* user_data) {
  if (channel == nullptr) return;
  std::lock_guard lock(mutex_);
  if (callback == nullptr) {
    handlers_.erase(channel);
  } else {
    handlers_[channel] = {callback, user_data};
  }
}

std::uint64_t FlutterDesktopEngine::DartSend(std::string_view channel,
                                             std::vector<std::uint8_t> message) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
  }
  PostTask([this, channel = std::string(channel), message = std::move(message), id] {
    Deliver(channel, message, id);
  });
  return id;
}

bool FlutterDesktopEngine::DartReceive(winsim::flutter::DartInbound* out,
                                       std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!inbox_changed_.wait_for(lock, timeout, [this] { return !inbox_.empty(); })) return false;
  *out = std::move(inbox_.front());
  inbox_.pop_front();
  return true;
}

void FlutterDesktopEngine::DartRespond(std::uint64_t id, std::vector<std::uint8_t> reply) {
  NativeReply native{};
  {
    std::lock_guard lock(mutex_);
    auto it = native_replies_.find(id);
    if (it == native_replies_.end()) return;
    native = it->second;
    native_replies_.erase(it);
  }
  PostTask([native, reply = std::move(reply)] {
    native.reply(reply.empty() ? nullptr : reply.data(), reply.size(), native.user_data);
  });
}

void FlutterDesktopEngine::AddDestructionHandler(
    FlutterDesktopOnPluginRegistrarDestroyed callback) {
  std::lock_guard lock(mutex_);
  // Every plugin library brings its own wrapper with its own handler; each is kept once.
  if (std::find(destruction_handlers_.begin(), destruction_handlers_.end(), callback) ==
      destruction_handlers_.end())
    destruction_handlers_.push_back(callback);
}

void FlutterDesktopEngine::RegisterDelegate(FlutterDesktopWindowProcCallback delegate,
                                            void* user_data) {
  std::lock_guard lock(mutex_);
  std::erase_if(delegates_, [delegate](const Delegate& d) { return d.first == delegate; });
  delegates_.emplace_back(delegate, user_data);
}

void FlutterDesktopEngine::UnregisterDelegate(FlutterDesktopWindowProcCallback delegate) {
  std::lock_guard lock(mutex_);
  std::erase_if(delegates_, [delegate](const Delegate& d) { return d.first == delegate; });
}

bool FlutterDesktopEngine::HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                    LPARAM lparam, LRESULT* result) {
  std::vector<Delegate> delegates;
  {
    std::lock_guard lock(mutex_);
    delegates = delegates_;  // a delegate may unregister itself while it runs
  }
  for (const auto& [callback, user_data] : delegates) {
    LRESULT answer = 0;
    if (callback(hwnd, message, wparam, lparam, user_data, &answer)) {
      if (result != nullptr) *result = answer;
      return true;
    }
  }
  return false;
}

namespace winsim::flutter {

std::vector<FlutterDesktopEngineRef> LiveEngines() {
  std::lock_guard lock(LiveMutex());
  return {Live().begin(), Live().end()};
}

}  // namespace winsim::flutter
