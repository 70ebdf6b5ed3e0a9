// Modules: the executable's own path, and libraries loaded through the system loader.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "module_statics.h"
#include "utf8.h"
#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/windows_path.h"

namespace {
namespace fs = std::filesystem;

struct LoadedModule {
  std::string path;      // the host file the loader was given
  std::wstring windows;  // the Windows path it was loaded by
  int references = 0;
  std::uint64_t order = 0;  // load order, for the detach order at process exit
  // Its DllMain was called with DLL_PROCESS_ATTACH, so it gets DLL_PROCESS_DETACH at the end.
  bool attached = false;
};

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

std::wstring FileNameOf(const std::wstring& windows_path) {
  const std::size_t cut = windows_path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? windows_path : windows_path.substr(cut + 1);
}

// Libraries loaded with LoadLibraryW, keyed by the loader's handle (which is the HMODULE).
class ModuleTable {
 public:
  HMODULE Add(void* handle, const std::string& path, const std::wstring& windows) {
    std::lock_guard lock(mutex_);
    LoadedModule& module = modules_[handle];
    if (module.references++ == 0) {
      module.path = path;
      module.windows = windows;
      module.order = ++loads_;
    }
    return static_cast<HMODULE>(handle);
  }
  // A module the process holds without a LoadLibraryW reference (the executable, a library
  // loaded with it, a pinned one): known by its handle, never unloaded through this table.
  HMODULE AddResident(void* handle, const std::string& path) {
    std::lock_guard lock(mutex_);
    resident_.emplace(handle, path);
    return static_cast<HMODULE>(handle);
  }
  std::optional<std::string> PathOf(HMODULE module) {
    std::lock_guard lock(mutex_);
    if (auto it = modules_.find(module); it != modules_.end()) return it->second.path;
    if (auto it = resident_.find(module); it != resident_.end()) return it->second;
    return std::nullopt;
  }
  // The Windows path a module reports: the one it was loaded by, else its host file's.
  std::optional<std::wstring> WindowsPathOf(HMODULE module) {
    std::lock_guard lock(mutex_);
    if (auto it = modules_.find(module); it != modules_.end()) return it->second.windows;
    if (auto it = resident_.find(module); it != resident_.end())
      return it->second.empty() ? winsim::paths::ExecutableWindowsPath()
                                : winsim::paths::WindowsPathOf(it->second);
    return std::nullopt;
  }
  bool Contains(HMODULE module) {
    std::lock_guard lock(mutex_);
    return modules_.count(module) != 0 || resident_.count(module) != 0;
  }
  // The handle of a loaded module whose file name is `file`, under Windows' case rules.
  std::optional<HMODULE> FindByFileName(const std::wstring& file) {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, module] : modules_)
      if (winsim::paths::SameName(FileNameOf(module.windows), file))
        return static_cast<HMODULE>(handle);
    for (const auto& [handle, path] : resident_)
      if (winsim::paths::SameName(winsim::paths::WideName(fs::path(path).filename()), file))
        return static_cast<HMODULE>(handle);
    return std::nullopt;
  }
  void MarkAttached(HMODULE module) {
    std::lock_guard lock(mutex_);
    if (auto it = modules_.find(module); it != modules_.end()) it->second.attached = true;
  }
  // True when the next Release of an attached module drops its last reference.
  bool IsLastAttachedReference(HMODULE module) {
    std::lock_guard lock(mutex_);
    auto it = modules_.find(module);
    return it != modules_.end() && it->second.references == 1 && it->second.attached;
  }
  bool IsLastReference(HMODULE module) {
    std::lock_guard lock(mutex_);
    auto it = modules_.find(module);
    return it != modules_.end() && it->second.references == 1;
  }
  // The modules still loaded, last loaded first, each with whether it was still attached; all
  // are marked detached.
  std::vector<std::pair<HMODULE, bool>> DetachAllNewestFirst() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::uint64_t, std::pair<HMODULE, bool>>> loaded;
    for (auto& [handle, module] : modules_) {
      loaded.push_back({module.order, {static_cast<HMODULE>(handle), module.attached}});
      module.attached = false;
    }
    std::sort(loaded.begin(), loaded.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<HMODULE, bool>> result;
    for (const auto& each : loaded) result.push_back(each.second);
    return result;
  }
  // Drops one reference; false when the module was not loaded through LoadLibraryW.
  bool Release(HMODULE module) {
    std::lock_guard lock(mutex_);
    auto it = modules_.find(module);
    if (it == modules_.end()) return false;
    if (--it->second.references == 0) modules_.erase(it);
    ::dlclose(module);
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<void*, LoadedModule> modules_;
  std::uint64_t loads_ = 0;
  std::unordered_map<void*, std::string> resident_;
};

ModuleTable& Modules() {
  static ModuleTable* table = new ModuleTable;  // outlives other modules' exit-time code
  return *table;
}

// Windows' loader lock: loads, unloads and the entry points they call run one at a time, and an
// entry point may itself load or query modules on its thread.
std::recursive_mutex& LoaderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// The library's own DllMain; dlsym also searches its dependencies, whose entry points are theirs.
EntryPoint OwnEntryPoint(void* handle) {
  void* symbol = ::dlsym(handle, "DllMain");
  if (symbol == nullptr) return nullptr;
  link_map* own = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return nullptr;
  Dl_info info{};
  void* holder = nullptr;
  if (::dladdr1(symbol, &info, &holder, RTLD_DL_LINKMAP) == 0 || holder != own) return nullptr;
  return reinterpret_cast<EntryPoint>(symbol);
}

// Process exit, once the executable's statics are gone: as ExitProcess does, every library still
// loaded is detached (lpvReserved non-null: the process is ending), last loaded first, and its
// statics destroyed. The libraries stay mapped.
void DetachAtProcessExit() {
  std::lock_guard loader(LoaderLock());
  for (const auto& [module, attached] : Modules().DetachAllNewestFirst()) {
    if (attached) {
      if (EntryPoint entry = OwnEntryPoint(module))
        entry(module, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    }
    winsim::loader::RunStatics(module);
  }
}

std::string ExecutablePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool HasSeparator(std::wstring_view name) {
  return name.find_first_of(L"/\\") != std::wstring_view::npos;
}

// Windows appends ".dll" to a bare name without an extension; a trailing dot means "no
// extension" and is dropped.
std::wstring WithDefaultExtension(std::wstring name) {
  if (!name.empty() && name.back() == L'.') {
    name.pop_back();
    return name;
  }
  if (name.find(L'.') == std::wstring::npos) name += L".dll";
  return name;
}

// The search order for a bare name: the executable's folder first (the one it was started by,
// then its host file's), then the system folder, the current folder and PATH, as Windows'
// standard search order has it. Host folders read as their Windows paths.
std::vector<std::wstring> SearchFolders() {
  std::vector<std::wstring> folders;
  auto add_folder_of = [&](const std::wstring& file) {
    const std::size_t cut = file.find_last_of(L'\\');
    if (cut != std::wstring::npos) folders.push_back(file.substr(0, cut));
  };
  add_folder_of(winsim::paths::ExecutableWindowsPath());
  if (std::string exe = ExecutablePath(); !exe.empty())
    add_folder_of(winsim::paths::WindowsPathOf(exe));
  folders.push_back(L"C:\\Windows\\System32");
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) folders.push_back(winsim::paths::WindowsPathOf(cwd));
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/')
        folders.push_back(winsim::paths::WindowsPathOf(fs::path(std::string(entry))));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  return folders;
}

// A regular file (or a link to one) at a Windows path, looked up as Windows does.
std::optional<winsim::paths::Resolved> FindLibrary(const std::wstring& path) {
  winsim::paths::Resolved found = winsim::paths::Resolve(path);
  std::error_code ec;
  if (found.error != 0 || !found.exists || !fs::is_regular_file(found.host, ec))
    return std::nullopt;
  return found;
}

bool LooksLikeSharedObject(const fs::path& path) {
  char magic[4] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(magic, sizeof magic) && std::memcmp(magic,
                                                     "\x7f"
                                                     "ELF",
                                                     4) == 0;
}

// Writes `text` with Windows' truncation rule: when it does not fit, the first nSize-1
// characters and a terminator, nSize returned and ERROR_INSUFFICIENT_BUFFER set.
template <class Char>
DWORD CopyModulePath(const std::basic_string<Char>& text, Char* out, DWORD size) {
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(Char));
    return static_cast<DWORD>(text.size());
  }
  std::memcpy(out, text.data(), (size - 1) * sizeof(Char));
  out[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

std::optional<std::wstring> ModuleWindowsPath(HMODULE module) {
  if (module == nullptr) {
    std::wstring exe = winsim::paths::ExecutableWindowsPath();
    if (exe.empty()) return std::nullopt;
    return exe;
  }
  return Modules().WindowsPathOf(module);
}

// The path of the module that holds `address`; empty for the executable itself.
std::optional<std::string> ModuleFileOfAddress(const void* address) {
  Dl_info info{};
  void* extra = nullptr;
  if (::dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0 || extra == nullptr)
    return std::nullopt;
  const char* name = static_cast<const link_map*>(extra)->l_name;
  if (name == nullptr || *name == '\0') return std::string();
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(name), ec);
  if (ec) return std::nullopt;
  return path.lexically_normal().string();
}

// Takes a handle on a module that is already loaded. UNCHANGED_REFCOUNT leaves its count as it
// was and PIN keeps it loaded for good; otherwise the caller owns one FreeLibrary reference.
std::optional<HMODULE> HandleOfLoadedModule(const std::string& path, DWORD flags) {
  if (path.empty()) {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self == nullptr) return std::nullopt;
    return Modules().AddResident(self, ExecutablePath());
  }
  const int pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0 ? RTLD_NODELETE : 0;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | pin);
  if (handle == nullptr) return std::nullopt;
  if ((flags & (GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) == 0)
    return Modules().Add(handle, path, winsim::paths::WindowsPathOf(path));
  ::dlclose(handle);  // the module stays: it was loaded before this call
  return Modules().AddResident(handle, path);
}

}  // namespace

// No reference is taken, as on Windows.
WINSIM_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, lpModuleName, &module)
             ? module
             : nullptr;
}

WINSIM_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (phModule == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  const bool pin_and_unchanged = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0 &&
                                 (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
  if ((dwFlags & ~kKnownFlags) != 0 || pin_and_unchanged) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<std::string> path;
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
    path = ModuleFileOfAddress(static_cast<const void*>(lpModuleName));
  } else if (lpModuleName == nullptr) {
    path = std::string();
  } else {
    const std::wstring file = WithDefaultExtension(FileNameOf(lpModuleName));
    if (winsim::paths::SameName(file, FileNameOf(winsim::paths::ExecutableWindowsPath()))) {
      path = std::string();
    } else if (std::optional<HMODULE> known = Modules().FindByFileName(file)) {
      path = Modules().PathOf(*known);
    }
  }
  std::optional<HMODULE> module;
  if (path) module = HandleOfLoadedModule(*path, dwFlags);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *phModule = *module;
  return TRUE;
}

WINSIM_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::optional<std::wstring> path = ModuleWindowsPath(hModule);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyModulePath(*path, lpFilename, nSize);
}

// The wide name in the ANSI code page, cut at a whole character when it does not fit.
WINSIM_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::optional<std::wstring> path = ModuleWindowsPath(hModule);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string narrow;
  std::size_t whole = 0;  // bytes of the characters that fit with a terminator
  for (wchar_t c : *path) {
    char bytes[8];
    const int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
    narrow.append(bytes, static_cast<std::size_t>(n > 0 ? n : 0));
    if (narrow.size() < nSize) whole = narrow.size();
  }
  if (nSize > 0 && narrow.size() >= nSize) {
    std::memcpy(lpFilename, narrow.data(), whole);
    lpFilename[whole] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return CopyModulePath(narrow, lpFilename, nSize);
}

WINSIM_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::wstring_view name(lpLibFileName);
  std::optional<winsim::paths::Resolved> library;
  if (HasSeparator(name)) {
    library = FindLibrary(std::wstring(name));
  } else {
    const std::wstring file = WithDefaultExtension(std::wstring(name));
    for (const std::wstring& folder : SearchFolders()) {
      library = FindLibrary(folder + L"\\" + file);
      if (library) break;
    }
  }
  if (!library) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The loader gets the host path as named (never a search: it has a slash), so the library
  // keeps its Windows name even when the file is a link.
  const std::optional<fs::path> found = library->host;
  if (!LooksLikeSharedObject(*found)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  std::lock_guard loader(LoaderLock());
  // A library the process already holds was initialised when it came; only a new one is.
  bool newly_loaded = true;
  if (void* held = ::dlopen(found->c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    newly_loaded = false;
    ::dlclose(held);
  }
  // Imports are bound at load time on Windows; a missing dependency fails the load with 126.
  void* handle = nullptr;
  {
    std::optional<winsim::loader::LoadScope> statics;
    if (newly_loaded) {
      winsim::loader::SetProcessExitStep(DetachAtProcessExit);
      statics.emplace(found->string());
    }
    handle = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (newly_loaded) winsim::loader::AdoptStatics(handle);
  HMODULE module = Modules().Add(handle, found->string(), library->path.Text());
  EntryPoint entry = newly_loaded ? OwnEntryPoint(handle) : nullptr;
  if (entry == nullptr) return module;
  if (!entry(module, DLL_PROCESS_ATTACH, nullptr)) {
    // As on Windows: a refused attach is followed by a detach, and the library goes.
    entry(module, DLL_PROCESS_DETACH, nullptr);
    winsim::loader::RunStatics(module);
    Modules().Release(module);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  Modules().MarkAttached(module);
  return module;
}

WINSIM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (hModule == nullptr || !Modules().Contains(hModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Export ordinals (a value below 0x10000 in place of a name) do not exist on this machine.
  if (lpProcName == nullptr || (reinterpret_cast<std::uintptr_t>(lpProcName) >> 16) == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = ::dlsym(hModule, lpProcName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

WINSIM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard loader(LoaderLock());
  if (hLibModule != nullptr && Modules().IsLastAttachedReference(hLibModule)) {
    if (EntryPoint entry = OwnEntryPoint(hLibModule))
      entry(hLibModule, DLL_PROCESS_DETACH, nullptr);
  }
  // Its statics go with it, after its entry point, as the library's runtime does on Windows.
  if (hLibModule != nullptr && Modules().IsLastReference(hLibModule))
    winsim::loader::RunStatics(hLibModule);
  if (hLibModule == nullptr || !Modules().Release(hLibModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
