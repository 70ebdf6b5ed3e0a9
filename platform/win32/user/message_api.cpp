// Posted messages and the message loop: each thread has one queue; a message posted to a
// window lands on the queue of the thread that created it and runs when that thread dispatches.
#include <algorithm>

#include "user_state.h"

namespace {
using winsim::user::kPostedMessageLimit;
using winsim::user::ThreadQueue;
using winsim::user::UserState;
using winsim::user::WindowRecord;

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = static_cast<DWORD>(GetTickCount64());
  return msg;
}

BOOL Enqueue(ThreadQueue& queue, const MSG& msg) {
  if (queue.posted.size() >= kPostedMessageLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  queue.posted.push_back(msg);
  queue.changed.notify_all();
  return TRUE;
}

bool Matches(const MSG& msg, HWND filter, UINT min, UINT max) {
  if (filter == kThreadMessagesOnly) {
    if (msg.hwnd != nullptr) return false;
  } else if (filter != nullptr && msg.hwnd != filter) {
    return false;
  }
  if (min == 0 && max == 0) return true;
  return msg.message >= min && msg.message <= max;
}

// Finds the first matching message; WM_QUIT comes once no posted message matches.
// Returns false when there is nothing to retrieve.
bool Take(ThreadQueue& queue, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  auto it = std::find_if(queue.posted.begin(), queue.posted.end(),
                         [&](const MSG& msg) { return Matches(msg, filter, min, max); });
  if (it != queue.posted.end()) {
    *out = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  if (queue.quit) {
    *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0);
    if (remove) queue.quit = false;
    return true;
  }
  return false;
}

bool IsValidFilter(UserState& state, HWND filter) {
  return filter == nullptr || filter == kThreadMessagesOnly || state.FindWindow(filter) != nullptr;
}

}  // namespace

WINSIM_API BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  if (hWnd == nullptr)
    return Enqueue(state.QueueOfCurrentThread(), MakeMessage(hWnd, Msg, wParam, lParam));
  WindowRecord* window = state.FindWindow(hWnd);
  ThreadQueue* queue = window == nullptr ? nullptr : state.FindQueue(window->thread);
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return Enqueue(*queue, MakeMessage(hWnd, Msg, wParam, lParam));
}

WINSIM_API BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  ThreadQueue* queue = state.FindQueue(idThread);
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return Enqueue(*queue, MakeMessage(nullptr, Msg, wParam, lParam));
}

WINSIM_API void WINAPI PostQuitMessage(int nExitCode) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  ThreadQueue& queue = state.QueueOfCurrentThread();
  queue.quit = true;
  queue.quit_code = nExitCode;
  queue.changed.notify_all();
}

WINSIM_API BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  UserState& state = UserState::Get();
  std::unique_lock lock(state.mutex());
  if (lpMsg == nullptr || !IsValidFilter(state, hWnd)) {
    SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  ThreadQueue& queue = state.QueueOfCurrentThread();
  queue.changed.wait(lock, [&] {
    return Take(queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, /*remove=*/true);
  });
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

WINSIM_API BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  if (lpMsg == nullptr || !IsValidFilter(state, hWnd)) {
    SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ThreadQueue& queue = state.QueueOfCurrentThread();
  return Take(queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

// There is no keyboard on this machine, so no message ever translates into characters.
WINSIM_API BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/) { return FALSE; }

WINSIM_API LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    UserState& state = UserState::Get();
    std::lock_guard lock(state.mutex());
    WindowRecord* window = state.FindWindow(lpMsg->hwnd);
    if (window == nullptr || window->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = window->proc;
  }
  return winsim::user::CallProc(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
