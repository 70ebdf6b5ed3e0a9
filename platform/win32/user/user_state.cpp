// The window manager's process-wide state.
#include "user_state.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <limits>

namespace winsim::user {
namespace {

// Upper-cases each character on its own with towupper, so "Check" and "CHECK" give the same key;
// the class record keeps the name as registered.
std::wstring ClassKey(std::wstring_view name) {
  std::wstring key(name);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return key;
}

// A value whose bits above the low 16 are all zero is taken as an atom, as MAKEINTATOM produces;
// atoms here start at 0xC000 and so always fit.
bool IsAtom(LPCWSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// Removes the thread's windows and queue when the thread ends.
struct ThreadExitGuard {
  DWORD thread = 0;
  ~ThreadExitGuard() {
    // Only a thread that got a queue has a non-zero id here; RemoveThread takes the lock itself,
    // so the thread must not hold it when it ends.
    if (thread != 0) UserState::Get().RemoveThread(thread);
  }
};
// Being thread_local, one guard exists per thread and its destructor runs as that thread exits.
thread_local ThreadExitGuard exit_guard;

}  // namespace

UserState& UserState::Get() {
  static UserState* state = new UserState;  // outlives other modules' exit-time code
  return *state;
}

WindowRecord* UserState::FindWindow(HWND hwnd) {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

ClassRecord* UserState::FindClass(LPCWSTR name_or_atom) {
  if (name_or_atom == nullptr) return nullptr;
  if (IsAtom(name_or_atom)) {
    // An atom lookup scans every class, since the map is keyed by the upper-cased name.
    const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name_or_atom));
    for (auto& [key, record] : classes_)
      if (record.atom == atom) return &record;
    return nullptr;
  }
  auto it = classes_.find(ClassKey(name_or_atom));
  return it == classes_.end() ? nullptr : &it->second;
}

ThreadQueue* UserState::FindQueue(DWORD thread) {
  auto it = queues_.find(thread);
  return it == queues_.end() ? nullptr : it->second.get();
}

ThreadQueue& UserState::QueueOfCurrentThread() {
  const DWORD thread = GetCurrentThreadId();
  // operator[] inserts an empty slot on first use; the queue is made and the exit guard armed only
  // then.
  auto& queue = queues_[thread];
  if (!queue) {
    queue = std::make_unique<ThreadQueue>();
    exit_guard.thread = thread;
  }
  return *queue;
}

std::optional<ATOM> UserState::AddClass(const WNDCLASSW& wc) {
  const std::wstring key = ClassKey(wc.lpszClassName);
  // A duplicate key leaves the existing class untouched and reports failure with nullopt.
  if (classes_.count(key) != 0) return std::nullopt;
  ClassRecord record;
  record.name = wc.lpszClassName;
  // Atoms are handed out in registration order from 0xC000 and are not given back on
  // unregistration.
  record.atom = next_atom_++;
  record.proc = wc.lpfnWndProc;
  record.instance = wc.hInstance;
  classes_.emplace(key, record);
  return record.atom;
}

bool UserState::ClassHasWindows(const std::wstring& name) const {
  const std::wstring key = ClassKey(name);
  // A linear scan over all windows, matching by key so letter case does not matter; windows marked
  // destroying still count.
  for (const auto& [hwnd, window] : windows_)
    if (ClassKey(window.class_name) == key) return true;
  return false;
}

void UserState::RemoveClass(const std::wstring& name) { classes_.erase(ClassKey(name)); }

HWND UserState::AddWindow(WindowRecord record) {
  // Handle values are never reused, so a stale handle can never reach a newer window.
  HWND hwnd = reinterpret_cast<HWND>(next_window_);
  // Steps of 2 keep handles even and increasing: the first window gets 0x10000, the next 0x10002.
  next_window_ += 2;
  windows_.emplace(hwnd, std::move(record));
  return hwnd;
}

HWND UserState::FindTopLevel(LPCWSTR class_name, LPCWSTR title) {
  const ClassRecord* wanted = nullptr;
  if (class_name != nullptr) {
    wanted = FindClass(class_name);
    if (wanted == nullptr) return nullptr;
  }
  for (const auto& [hwnd, window] : windows_) {
    // Children, message-only windows (their parent is HWND_MESSAGE) and windows being destroyed
    // never match.
    if (window.parent != nullptr || window.destroying) continue;
    if (wanted != nullptr && window.class_name != wanted->name) continue;
    if (title != nullptr && window.title != title) continue;
    // The map runs in handle order and handles only grow, so the oldest matching window wins.
    return hwnd;
  }
  return nullptr;
}

std::vector<HWND> UserState::ChildrenOf(HWND parent) const {
  std::vector<HWND> children;
  // Direct children only, in handle order; message-only windows are listed as children of
  // HWND_MESSAGE.
  for (const auto& [hwnd, window] : windows_)
    if (window.parent == parent) children.push_back(hwnd);
  return children;
}

void UserState::RemoveWindow(HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  if (ThreadQueue* queue = FindQueue(it->second.thread)) {
    // Only the queue of the window's own thread is searched.
    std::erase_if(queue->posted, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
  }
  windows_.erase(it);
  // Active, foreground and focus are cleared without sending any message, so none of them keeps
  // naming a removed window.
  for (HWND* held : {&active, &foreground, &focus}) {
    if (*held == hwnd) *held = nullptr;
  }
}

void UserState::RemoveThread(DWORD thread) {
  std::lock_guard lock(mutex_);
  // The ending thread's windows are dropped without any destroy messages.
  std::erase_if(windows_, [thread](const auto& entry) { return entry.second.thread == thread; });
  queues_.erase(thread);
}

RECT WindowRectAt(int left, int top, int width, int height) {
  auto far_edge = [](int start, int length) {
    // A negative length counts as 0 and the sum is taken in 64 bits; for example 2147483600 plus
    // 254 is 2147483854, which is cut to 2147483647.
    const std::int64_t edge = std::int64_t{start} + (length < 0 ? 0 : length);
    return static_cast<LONG>(std::min<std::int64_t>(edge, std::numeric_limits<int>::max()));
  };
  return RECT{left, top, far_edge(left, width), far_edge(top, height)};
}

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A null procedure answers 0 for any message.
  return proc == nullptr ? 0 : proc(hwnd, message, wparam, lparam);
}

WNDPROC ProcOf(HWND hwnd) {
  UserState& state = UserState::Get();
  // Takes the lock itself, so it may be called only while the lock is released.
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hwnd);
  return window == nullptr ? nullptr : window->proc;
}

}  // namespace winsim::user
