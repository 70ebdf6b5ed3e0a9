// The process-wide kernel handle table and CloseHandle.
#include <cstdint>
#include <unordered_map>

#include "win/windows.h"
#include "winsim/kernel_objects.h"

namespace winsim {
namespace {

class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_;
    next_ += 4;  // kernel handles are multiples of four
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  }
  std::shared_ptr<KernelObject> Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }
  bool Remove(HANDLE handle) {
    std::shared_ptr<KernelObject> last_ref;  // released after the lock, in case it is the last
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) return false;
    last_ref = std::move(it->second);
    objects_.erase(it);
    return true;
  }
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return objects_.size();
  }

 private:
  std::mutex mutex_;
  std::uintptr_t next_ = 0x1000;  // never reused, so a stale handle cannot reach a new object
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
};

HandleTable& Table() {
  // Never destroyed: other modules' static destructors may still close handles at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object) {
  return Table().Add(std::move(object));
}

std::shared_ptr<KernelObject> LookupKernelObject(HANDLE handle) { return Table().Find(handle); }

bool CloseKernelHandle(HANDLE handle) { return Table().Remove(handle); }

std::size_t OpenKernelHandleCount() { return Table().Size(); }

}  // namespace winsim

namespace {
// GetCurrentProcess() and GetCurrentThread() pseudo handles: closing them is a harmless no-op.
bool IsPseudoHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  return value == -1 || value == -2;
}
}  // namespace

WINSIM_API BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (IsPseudoHandle(hObject)) return TRUE;
  if (!winsim::CloseKernelHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
