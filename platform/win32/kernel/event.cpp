// Events and WaitForSingleObject.
#include <chrono>
#include <string>
#include <unordered_map>

#include "ansi_code_page.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"

namespace winsim {

EventObject::EventObject(bool manual_reset, bool initial_state)
    : manual_reset_(manual_reset), signalled_(initial_state) {}

void EventObject::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  // Every waiter re-checks under the lock; for auto-reset only the first one takes the signal.
  changed_.notify_all();
}

void EventObject::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

DWORD EventObject::Wait(DWORD timeout_ms) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return signalled_; };
  if (timeout_ms == INFINITE) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return WAIT_TIMEOUT;
  }
  if (!manual_reset_) signalled_ = false;
  return WAIT_OBJECT_0;
}

}  // namespace winsim

namespace {

// Named events of this process. A name lives while any handle to its event is open.
class EventNames {
 public:
  // The named event, made with the given settings if no open event has the name yet.
  std::shared_ptr<winsim::EventObject> OpenOrCreate(const std::wstring& name, bool manual_reset,
                                                    bool initial_state, bool* existed) {
    std::lock_guard lock(mutex_);
    auto& slot = events_[name];
    if (auto existing = slot.lock()) {
      *existed = true;
      return existing;
    }
    *existed = false;
    auto created = std::make_shared<winsim::EventObject>(manual_reset, initial_state);
    slot = created;
    for (auto it = events_.begin(); it != events_.end();) {  // drop names of closed events
      it = it->second.expired() ? events_.erase(it) : std::next(it);
    }
    return created;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::wstring, std::weak_ptr<winsim::EventObject>> events_;
};

EventNames& Names() {
  static EventNames* names = new EventNames;  // never destroyed, like the handle table
  return *names;
}

HANDLE CreateEventNamed(BOOL manual_reset, BOOL initial_state, const std::wstring* name) {
  if (name == nullptr || name->empty()) {
    HANDLE handle = winsim::RegisterKernelObject(
        std::make_shared<winsim::EventObject>(manual_reset != FALSE, initial_state != FALSE));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  bool existed = false;
  auto event = Names().OpenOrCreate(*name, manual_reset != FALSE, initial_state != FALSE, &existed);
  HANDLE handle = winsim::RegisterKernelObject(std::move(event));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

std::shared_ptr<winsim::EventObject> FindEvent(HANDLE handle) {
  auto event = winsim::LookupKernelObjectAs<winsim::EventObject>(handle);
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

}  // namespace

WINSIM_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                      LPCWSTR lpName) {
  if (lpName == nullptr) return CreateEventNamed(bManualReset, bInitialState, nullptr);
  const std::wstring name(lpName);
  return CreateEventNamed(bManualReset, bInitialState, &name);
}

WINSIM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                      LPCSTR lpName) {
  if (lpName == nullptr) return CreateEventNamed(bManualReset, bInitialState, nullptr);
  const std::wstring name = winsim::text::WideFromAnsi(lpName);
  return CreateEventNamed(bManualReset, bInitialState, &name);
}

WINSIM_API BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = FindEvent(hEvent);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

WINSIM_API BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = FindEvent(hEvent);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

WINSIM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  // The wait holds its own reference: closing the handle meanwhile does not free the object.
  auto object = winsim::LookupKernelObject(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(dwMilliseconds);
}
