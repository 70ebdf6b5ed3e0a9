// Icons loaded from a module's embedded icon groups or from .ico files, the cursor position and
// the screen metrics. Icon handles are process-wide records of where the icon came from.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/native_path.h"
#include "kernel/utf8.h"
#include "win/user.h"
#include "winsim/shell_icons.h"
#include "winsim/windows_path.h"

namespace winsim::shell {
namespace {

constexpr int kGroupIcon = 14;  // RT_GROUP_ICON

struct ModuleResources {
  std::string path;
  std::vector<Resource> resources;
};

struct IconState {
  std::mutex mutex;
  std::vector<ModuleResources> modules;
  std::map<HICON, std::string> icons;
  std::uintptr_t next = 0x1000;
  POINT cursor{0, 0};
  int full_width = 1920;
  int full_height = 1040;
  unsigned monitor_dpi = 96;
};

IconState& State() {
  static IconState* state = new IconState;  // modules may register during exit
  return *state;
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// The host file of a module, which the resources were registered under.
std::string ModulePathOf(HINSTANCE instance) {
  wchar_t buffer[4096] = {};
  const DWORD n = GetModuleFileNameW(instance, buffer, 4096);
  if (n == 0 || n >= 4096) return std::string();
  const winsim::paths::Resolved module = winsim::paths::Resolve(std::wstring_view(buffer, n));
  return module.error != 0 ? std::string() : Canonical(module.host.string());
}

bool IsIconFile(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  unsigned char header[6] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  return header[0] == 0 && header[1] == 0 && header[2] == 1 && header[3] == 0 &&
         (header[4] | header[5]) != 0;
}

HICON NewIcon(IconState& s, std::string source) {
  HICON icon = reinterpret_cast<HICON>(s.next);
  s.next += 4;
  s.icons[icon] = std::move(source);
  return icon;
}

HICON LoadFromModule(HINSTANCE instance, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  const std::string path = ModulePathOf(instance);
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  for (const ModuleResources& m : s.modules) {
    if (m.path != path) continue;
    for (const Resource& r : m.resources) {
      if (r.type == kGroupIcon && r.id == id) {
        return NewIcon(s,
                       std::filesystem::path(path).filename().string() + "#" + std::to_string(id));
      }
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

}  // namespace

void RegisterModuleResources(const void* anchor, const Resource* resources, std::size_t count) {
  Dl_info info{};
  if (::dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return;
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  s.modules.push_back({Canonical(info.dli_fname), {resources, resources + count}});
}

std::string IconSource(HICON icon) {
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.icons.find(icon);
  return it == s.icons.end() ? std::string() : it->second;
}

std::size_t LiveIconCount() {
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  return s.icons.size();
}

void SetFullScreenArea(int width, int height) {
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  s.full_width = width;
  s.full_height = height;
}

void SetMonitorDpi(unsigned dpi) {
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  s.monitor_dpi = dpi;
}

unsigned MonitorDpi() {
  IconState& s = State();
  std::lock_guard lock(s.mutex);
  return s.monitor_dpi;
}

}  // namespace winsim::shell

WINSIM_API HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int /*cx*/,
                                    int /*cy*/, UINT fuLoad) {
  if (type != IMAGE_ICON || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((fuLoad & LR_LOADFROMFILE) == 0) return winsim::shell::LoadFromModule(hInst, name);
  DWORD error = 0;
  const std::optional<std::string> native = winsim::files::ExistingHostPath(name, &error);
  if (!native || !winsim::shell::IsIconFile(*native)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto& s = winsim::shell::State();
  std::lock_guard lock(s.mutex);
  return winsim::shell::NewIcon(s, winsim::text::Utf8FromWide(name));
}

WINSIM_API HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  return static_cast<HICON>(LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

WINSIM_API BOOL WINAPI DestroyIcon(HICON hIcon) {
  auto& s = winsim::shell::State();
  std::lock_guard lock(s.mutex);
  if (s.icons.erase(hIcon) == 0) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  return TRUE;
}

WINSIM_API int WINAPI GetSystemMetrics(int nIndex) {
  auto& s = winsim::shell::State();
  std::lock_guard lock(s.mutex);
  switch (nIndex) {
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXFULLSCREEN:
      return s.full_width;
    case SM_CYFULLSCREEN:
      return s.full_height;
    case SM_CXSCREEN:
      return s.full_width;
    case SM_CYSCREEN:
      return s.full_height + 40;  // the taskbar below the full-screen area
    default:
      return 0;
  }
}

WINSIM_API BOOL WINAPI GetCursorPos(POINT* lpPoint) {
  if (lpPoint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = winsim::shell::State();
  std::lock_guard lock(s.mutex);
  *lpPoint = s.cursor;
  return TRUE;
}

WINSIM_API BOOL WINAPI SetCursorPos(int X, int Y) {
  auto& s = winsim::shell::State();
  std::lock_guard lock(s.mutex);
  s.cursor = {X, Y};
  return TRUE;
}
