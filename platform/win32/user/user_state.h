// The window manager's process-wide state: classes, windows and one posted-message queue per
// thread. One lock guards it all; window procedures are always called with the lock released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/user.h"

namespace winsim::user {

struct ClassRecord {
  std::wstring name;
  ATOM atom = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
};

struct WindowRecord {
  DWORD thread = 0;
  std::wstring class_name;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // HWND_MESSAGE for a message-only window
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{};  // screen pixels
  bool visible = false;
  bool destroying = false;
  std::wstring title;
};

struct ThreadQueue {
  std::deque<MSG> posted;
  std::condition_variable changed;
  bool quit = false;
  int quit_code = 0;
};

// Windows' per-queue limit on posted messages.
inline constexpr std::size_t kPostedMessageLimit = 10000;

class UserState {
 public:
  static UserState& Get();

  std::mutex& mutex() { return mutex_; }

  // Everything below expects the lock to be held.
  WindowRecord* FindWindow(HWND hwnd);
  ClassRecord* FindClass(LPCWSTR name_or_atom);
  ThreadQueue* FindQueue(DWORD thread);
  ThreadQueue& QueueOfCurrentThread();

  std::optional<ATOM> AddClass(const WNDCLASSW& wc);
  bool ClassHasWindows(const std::wstring& name) const;
  void RemoveClass(const std::wstring& name);

  HWND AddWindow(WindowRecord record);
  std::vector<HWND> ChildrenOf(HWND parent) const;
  // A top-level window by class and title; a null class or title matches any.
  HWND FindTopLevel(LPCWSTR class_name, LPCWSTR title);
  // Drops the record and every message still queued for the window.
  void RemoveWindow(HWND hwnd);

  // Called at thread exit: the thread's windows and queue go with it, as on Windows.
  void RemoveThread(DWORD thread);

  HWND active = nullptr;  // of the one desktop: this machine has a single input queue
  HWND foreground = nullptr;
  HWND focus = nullptr;

 private:
  std::mutex mutex_;
  std::map<std::wstring, ClassRecord> classes_;  // keyed by the upper-cased name
  std::map<HWND, WindowRecord> windows_;
  std::map<DWORD, std::unique_ptr<ThreadQueue>> queues_;
  std::uintptr_t next_window_ = 0x10000;
  ATOM next_atom_ = 0xC000;
};

// The rectangle of a window at (left, top) with that size (a negative size counts as 0). Windows
// takes any int position and size; the far edges saturate at the int range instead of wrapping.
RECT WindowRectAt(int left, int top, int width, int height);

// Calls a window procedure; the caller must not hold the lock.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The window's current procedure, read under the lock; null for an unknown window.
WNDPROC ProcOf(HWND hwnd);

}  // namespace winsim::user
