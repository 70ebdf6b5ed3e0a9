// plugin_host: plays the Flutter engine and the Dart side for plugin libraries. The main thread
// is the platform thread: it owns the application window and the Flutter view, loads and
// registers the plugins, and runs the message loop; the script runs on a thread of its own.
// Usage and script syntax: README.md.
#include <flutter_windows.h>

#include <cctype>
#include <cstdint>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_tasks.h"

#include "files/files.h"
#include "files/path.h"
#include "script.h"
#include "win/user.h"

namespace {

constexpr wchar_t kWindowClass[] = L"PluginHostWindow";
// Wakes the platform thread up to run queued tasks. The tasks never travel in the message, which
// anything in the process (a plugin, a library it loads) could post with any parameters.
constexpr UINT kRunOnPlatformThread = WM_APP + 1;

struct Options {
  std::vector<std::string> plugins;  // library[=export]
  std::vector<std::string> commands;
  std::string script_file;
  std::string data;  // empty: "data" beside the host
  long timeout_ms = 10000;
};

struct Host {
  FlutterDesktopViewControllerRef controller = nullptr;
  FlutterDesktopEngineRef engine = nullptr;
  HWND window = nullptr;
  std::vector<HMODULE> libraries;
  plugin_host::Printer* printer = nullptr;
  plugin_host::PlatformTasks tasks;
};
Host g_host;

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

// `name` in the host program's own folder.
std::wstring HostFolder(const wchar_t* name) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return name;
  return common::path::Join(common::path::Parent(std::wstring_view(buffer.data(), length)), name);
}

// "xel_windows_traymgr_plugin.dll" -> "XelWindowsTraymgrPlugin"
std::string PluginName(const std::string& library) {
  const std::size_t cut = library.find_last_of("\\/");
  std::string stem = cut == std::string::npos ? library : library.substr(cut + 1);
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".dll") stem.resize(stem.size() - 4);
  std::string name;
  bool upper = true;
  for (char c : stem) {
    if (c == '_' || c == '-') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

// Runs on the platform thread.
bool LoadPlugin(const std::string& library, std::string export_name) {
  const std::string plugin = PluginName(library);
  if (export_name.empty()) export_name = plugin + "CApiRegisterWithRegistrar";
  HMODULE module = LoadLibraryW(Wide(library).c_str());
  if (module == nullptr) {
    g_host.printer->Line("load " + library + " failed: error " +
                         std::to_string(static_cast<unsigned>(GetLastError())));
    return false;
  }
  using Register = void (*)(FlutterDesktopPluginRegistrarRef);
  // Through void*, as the exported function's real type differs from FARPROC's.
  auto reg = reinterpret_cast<Register>(
      reinterpret_cast<void*>(GetProcAddress(module, export_name.c_str())));
  if (reg == nullptr) {
    g_host.printer->Line("load " + library + " failed: no export " + export_name);
    FreeLibrary(module);
    return false;
  }
  g_host.libraries.push_back(module);
  reg(FlutterDesktopEngineGetPluginRegistrar(g_host.engine, (plugin + "CApi").c_str()));
  g_host.printer->Line("loaded " + library);
  return true;
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // As a Flutter application's window does: plugins' delegates see every message first.
  if (g_host.controller != nullptr) {
    LRESULT result = 0;
    if (FlutterDesktopViewControllerHandleTopLevelWindowProc(g_host.controller, hwnd, message,
                                                             wparam, lparam, &result))
      return result;
  }
  switch (message) {
    case kRunOnPlatformThread:
      for (const std::function<void()>& task : g_host.tasks.TakeAll()) task();
      return 0;
    case WM_DESTROY:
      // The engine, and with it the plugins, go while the view window still exists.
      if (g_host.controller != nullptr) {
        FlutterDesktopViewControllerDestroy(g_host.controller);
        g_host.controller = nullptr;
        g_host.engine = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Called from the script thread: runs `task` on the platform thread and waits for it.
bool RunOnPlatformThread(std::function<bool()> task) {
  std::promise<bool> done;
  std::future<bool> result = done.get_future();
  const std::uint64_t ticket = g_host.tasks.Push([&] { done.set_value(task()); });
  if (!PostMessageW(g_host.window, kRunOnPlatformThread, 0, 0)) {
    // Unless an earlier wake-up has taken it already, the task never runs.
    if (g_host.tasks.Withdraw(ticket)) return false;
  }
  return result.get();
}

void Usage() {
  std::cerr << "usage: plugin_host [--plugin <library>[=<export>]]... [--timeout <ms>]\n"
               "                   [--data <project folder>] [--script <file> | -c <command>...]\n"
               "Without --script or -c the script is read from standard input.\n";
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--plugin") {
      options->plugins.push_back(value);
    } else if (arg == "-c") {
      options->commands.push_back(value);
    } else if (arg == "--script") {
      options->script_file = value;
    } else if (arg == "--data") {
      options->data = value;
    } else if (arg == "--timeout") {
      try {
        options->timeout_ms = std::stol(value);
      } catch (const std::exception&) {
        return false;
      }
      if (options->timeout_ms <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A path written for the host ("/work/x", "build/x"): a '/' without a Windows root (a drive or
// a leading '\') before it. On the machine it names nothing meant, and what fails later cannot
// say why.
bool IsHostPath(const std::string& path) {
  if (path.find('/') == std::string::npos) return false;
  const bool drive = path.size() >= 2 && path[1] == ':';
  return !drive && path[0] != '\\';
}

// False, after naming it, when `path` (part of `value`, given to `option`) is a host path.
bool CheckWindowsPath(const char* option, const std::string& value, const std::string& path) {
  if (!IsHostPath(path)) return true;
  std::cerr << "plugin_host: " << option << " " << value
            << ": the machine wants a Windows path (C:\\..., or Z:\\... for the host's own tree)"
            << std::endl;
  return false;
}

// Names every path option that holds a host path.
bool CheckPathOptions(const Options& options) {
  bool ok = true;
  for (const std::string& spec : options.plugins)
    ok &= CheckWindowsPath("--plugin", spec, spec.substr(0, spec.find('=')));
  ok &= CheckWindowsPath("--data", options.data, options.data);
  ok &= CheckWindowsPath("--script", options.script_file, options.script_file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
  if (!CheckPathOptions(options)) return 2;
  plugin_host::Printer printer(std::cout);
  g_host.printer = &printer;

  WNDCLASSW wc{};
  wc.lpfnWndProc = HostWindowProc;
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  g_host.window =
      CreateWindowExW(0, kWindowClass, L"plugin_host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 800, 600, nullptr, nullptr, nullptr, nullptr);

  const std::wstring data = options.data.empty() ? HostFolder(L"data") : Wide(options.data);
  const std::wstring assets = common::path::Join(data, L"flutter_assets");
  const std::wstring icu = common::path::Join(data, L"icudtl.dat");
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = assets.c_str();
  properties.icu_data_path = icu.c_str();
  g_host.controller =
      FlutterDesktopViewControllerCreate(800, 600, FlutterDesktopEngineCreate(&properties));
  if (g_host.window == nullptr || g_host.controller == nullptr) {
    std::cerr << "plugin_host: the Flutter engine did not start" << std::endl;
    return 2;
  }
  g_host.engine = FlutterDesktopViewControllerGetEngine(g_host.controller);
  SetParent(FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(g_host.controller)),
            g_host.window);

  int load_failures = 0;
  for (const std::string& spec : options.plugins) {
    const std::size_t eq = spec.find('=');
    if (!LoadPlugin(spec.substr(0, eq), eq == std::string::npos ? "" : spec.substr(eq + 1)))
      ++load_failures;
  }

  int script_failures = 0;
  std::thread script_thread([&] {
    plugin_host::Script script(
        g_host.engine, printer, std::chrono::milliseconds(options.timeout_ms),
        [](const std::string& library, const std::string& export_name) {
          return RunOnPlatformThread([=] { return LoadPlugin(library, export_name); });
        });
    auto run = [&](std::istream& in) {
      std::string line;
      while (std::getline(in, line))
        if (!script.Execute(line)) break;
    };
    if (!options.commands.empty()) {
      for (const std::string& command : options.commands)
        if (!script.Execute(command)) break;
    } else if (!options.script_file.empty()) {
      std::string text;
      if (common::file::ReadWholeFile(Wide(options.script_file), text) != ERROR_SUCCESS) {
        printer.Line("cannot read " + options.script_file);
        script_failures = 1;
      }
      std::istringstream in(text);
      run(in);
    } else {
      run(std::cin);
    }
    script_failures += script.failures();
    PostMessageW(g_host.window, WM_CLOSE, 0, 0);
  });

  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  script_thread.join();
  for (HMODULE module : g_host.libraries) FreeLibrary(module);
  return load_failures + script_failures > 0 ? 1 : 0;
}
