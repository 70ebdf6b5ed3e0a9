// Window classes, window creation and destruction, parent links and window longs.
#include <cstring>
#include <string>
#include <vector>

#include "user_state.h"

namespace {
using winsim::user::CallProc;
using winsim::user::ClassRecord;
using winsim::user::UserState;
using winsim::user::WindowRecord;

// Null and HWND_MESSAGE both mean no parent for the links; only a real handle is looked up, and
// only a real handle is reported by GetParent and GetAncestor.
bool IsRealParent(HWND parent) { return parent != nullptr && parent != HWND_MESSAGE; }

// Sends WM_DESTROY to the window and then to its children, WM_NCDESTROY last, and drops the
// records; the lock is not held while a procedure runs.
void DestroyTree(HWND hwnd) {
  UserState& state = UserState::Get();
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(state.mutex());
    WindowRecord* window = state.FindWindow(hwnd);
    // The destroying flag makes a second call for the same window, such as DestroyWindow from
    // inside its own WM_DESTROY handler, return at once instead of sending the messages twice.
    if (window == nullptr || window->destroying) return;
    window->destroying = true;
    proc = window->proc;
  }
  // The children are gathered only after WM_DESTROY returns, so a child the handler creates or
  // adopts is destroyed too.
  CallProc(proc, hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard lock(state.mutex());
    children = state.ChildrenOf(hwnd);
  }
  // Each child finishes its whole sequence, WM_NCDESTROY included, before the parent gets its
  // WM_NCDESTROY.
  for (HWND child : children) DestroyTree(child);
  // The procedure is read again because a handler may have replaced it during WM_DESTROY; the
  // record is dropped only after this last message.
  CallProc(winsim::user::ProcOf(hwnd), hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(state.mutex());
  state.RemoveWindow(hwnd);
}

}  // namespace

WINSIM_API ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  // A null structure, null name or empty name is rejected before the lock is taken.
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
      *lpWndClass->lpszClassName == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  // AddClass returns nullopt when the upper-cased name is already taken, for example "ClassRules"
  // against "CLASSRULES".
  std::optional<ATOM> atom = state.AddClass(*lpWndClass);
  if (!atom) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return *atom;
}

// One class namespace per process: the instance handle does not take part in the lookup.
WINSIM_API BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE /*hInstance*/) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  // The name may also be an atom, as returned by RegisterClassW.
  ClassRecord* record = state.FindClass(lpClassName);
  if (record == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows in the middle of destruction still count, so the class cannot be removed from a
  // WM_DESTROY handler of its own window.
  if (state.ClassHasWindows(record->name)) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The record's name is used rather than lpClassName because an atom has no name to key on.
  state.RemoveClass(record->name);
  return TRUE;
}

WINSIM_API HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                       DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                       HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                       LPVOID lpParam) {
  UserState& state = UserState::Get();
  HWND hwnd = nullptr;
  WNDPROC proc = nullptr;
  std::wstring class_name;
  {
    std::lock_guard lock(state.mutex());
    // Checks run in this order, class, parent handle, then WS_CHILD, and the first one that fails
    // sets the last error.
    ClassRecord* record = state.FindClass(lpClassName);
    if (record == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE passes here and also satisfies the WS_CHILD check below, which is what allows
    // message-only child windows.
    if (IsRealParent(hWndParent) && state.FindWindow(hWndParent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if ((dwStyle & WS_CHILD) != 0 && hWndParent == nullptr) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    // Creates the thread's queue on first use, which also arms removal of its windows and queue
    // when the thread ends.
    state.QueueOfCurrentThread();
    WindowRecord window;
    window.thread = GetCurrentThreadId();
    window.class_name = record->name;
    window.proc = record->proc;
    window.instance = hInstance;
    window.parent = hWndParent;
    window.style = dwStyle;
    window.ex_style = dwExStyle;
    if (lpWindowName != nullptr) window.title = lpWindowName;
    // Each value is checked for CW_USEDEFAULT on its own and taken as 0, so CW_USEDEFAULT, 0, 1, 1
    // gives the rectangle 0, 0, 1, 1.
    const int left = X == CW_USEDEFAULT ? 0 : X;
    const int top = Y == CW_USEDEFAULT ? 0 : Y;
    const int width = nWidth == CW_USEDEFAULT ? 0 : nWidth;
    const int height = nHeight == CW_USEDEFAULT ? 0 : nHeight;
    window.rect = winsim::user::WindowRectAt(left, top, width, height);
    window.visible = (dwStyle & WS_VISIBLE) != 0;
    // For a child the menu argument is its id, later readable through GWLP_ID.
    if ((dwStyle & WS_CHILD) != 0) window.id = reinterpret_cast<LONG_PTR>(hMenu);
    class_name = record->name;
    proc = record->proc;
    // The record exists before WM_NCCREATE so the procedure can already use the handle; the lock
    // is released before any procedure runs.
    hwnd = state.AddWindow(std::move(window));
  }
  // The structure gets the arguments as passed, CW_USEDEFAULT included, not the values substituted
  // above; class_name keeps lpszClass valid without the lock.
  CREATESTRUCTW create{};
  create.lpCreateParams = lpParam;
  create.hInstance = hInstance;
  create.hMenu = hMenu;
  create.hwndParent = hWndParent;
  create.cy = nHeight;
  create.cx = nWidth;
  create.y = Y;
  create.x = X;
  create.style = static_cast<LONG>(dwStyle);
  create.lpszName = lpWindowName;
  create.lpszClass = class_name.c_str();
  create.dwExStyle = dwExStyle;
  const auto create_param = reinterpret_cast<LPARAM>(&create);
  // A refusal removes the window after WM_NCDESTROY alone, with no WM_DESTROY, since WM_CREATE
  // never ran.
  if (CallProc(proc, hwnd, WM_NCCREATE, 0, create_param) == FALSE) {
    CallProc(winsim::user::ProcOf(hwnd), hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(state.mutex());
    state.RemoveWindow(hwnd);
    return nullptr;
  }
  // ProcOf picks up a procedure installed during WM_NCCREATE; -1 from WM_CREATE destroys the
  // window and any children it made, fully.
  if (CallProc(winsim::user::ProcOf(hwnd), hwnd, WM_CREATE, 0, create_param) == -1) {
    DestroyTree(hwnd);
    return nullptr;
  }
  return hwnd;
}

WINSIM_API BOOL WINAPI DestroyWindow(HWND hWnd) {
  UserState& state = UserState::Get();
  {
    std::lock_guard lock(state.mutex());
    WindowRecord* window = state.FindWindow(hWnd);
    if (window == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the thread that created a window may destroy it.
    if (window->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // DestroyTree returns at once for a window already being destroyed, while this call still
  // reports TRUE.
  DestroyTree(hWnd);
  return TRUE;
}

WINSIM_API BOOL WINAPI IsWindow(HWND hWnd) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  return state.FindWindow(hWnd) != nullptr ? TRUE : FALSE;
}

WINSIM_API HWND WINAPI GetParent(HWND hWnd) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // For a message-only window this gives null although its record keeps HWND_MESSAGE.
  return IsRealParent(window->parent) ? window->parent : nullptr;
}

WINSIM_API HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* child = state.FindWindow(hWndChild);
  // A null or HWND_MESSAGE new parent is accepted without lookup, making the window top-level or
  // message-only.
  if (child == nullptr || (IsRealParent(hWndNewParent) && !state.FindWindow(hWndNewParent))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window cannot become a child of itself or of one of its descendants.
  for (HWND up = hWndNewParent; IsRealParent(up); up = state.FindWindow(up)->parent) {
    // The walk starts at the new parent itself, so SetParent(w, w) is refused at the first step.
    if (up == hWndChild) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  HWND previous = child->parent;
  child->parent = hWndNewParent;
  // Success clears the last error so a caller can tell a null previous parent from a failure.
  SetLastError(ERROR_SUCCESS);
  return IsRealParent(previous) ? previous : nullptr;
}

WINSIM_API HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hwnd);
  // An unknown handle yields null without setting the last error.
  if (window == nullptr) return nullptr;
  switch (gaFlags) {
    case GA_PARENT:
      return IsRealParent(window->parent) ? window->parent : nullptr;
    case GA_ROOT:
    case GA_ROOTOWNER: {
      HWND root = hwnd;
      while (IsRealParent(state.FindWindow(root)->parent)) root = state.FindWindow(root)->parent;
      return root;
    }
    default:
      return nullptr;
  }
}

WINSIM_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Every window belongs to this process, so the process id is the current one.
  if (lpdwProcessId != nullptr) *lpdwProcessId = GetCurrentProcessId();
  return window->thread;
}

namespace {

// Maps the indexes stored as plain fields; GWLP_HINSTANCE reads the handle field through a
// LONG_PTR pointer, and any other index gives null.
LONG_PTR* WindowLong(WindowRecord& window, int index) {
  switch (index) {
    case GWLP_USERDATA:
      return &window.user_data;
    case GWLP_ID:
      return &window.id;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR*>(&window.instance);
    default:
      return nullptr;
  }
}

}  // namespace

WINSIM_API LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A previous value of 0 is a success too; the last error is left as it was, as on Windows.
  if (nIndex == GWLP_WNDPROC) {
    // The procedure is swapped here directly; a later message is routed to the new procedure
    // through the record.
    const auto previous = reinterpret_cast<LONG_PTR>(window->proc);
    window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
    return previous;
  }
  // GWL_STYLE and GWL_EXSTYLE are not in WindowLong, so setting them ends here with
  // ERROR_INVALID_INDEX, while GetWindowLongPtrW can read them.
  LONG_PTR* slot = WindowLong(*window, nIndex);
  if (slot == nullptr) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  const LONG_PTR previous = *slot;
  *slot = dwNewLong;
  return previous;
}

WINSIM_API LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  UserState& state = UserState::Get();
  std::lock_guard lock(state.mutex());
  WindowRecord* window = state.FindWindow(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The procedure and both styles are read straight from the record; every other index goes
  // through WindowLong.
  if (nIndex == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(window->proc);
  if (nIndex == GWL_STYLE) return static_cast<LONG_PTR>(window->style);
  if (nIndex == GWL_EXSTYLE) return static_cast<LONG_PTR>(window->ex_style);
  LONG_PTR* slot = WindowLong(*window, nIndex);
  if (slot == nullptr) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return *slot;
}

WINSIM_API LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                          LPARAM lParam) {
  // Forwards to CallProc, which returns 0 for a null procedure.
  return CallProc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

WINSIM_API LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM /*wParam*/,
                                         LPARAM /*lParam*/) {
  switch (Msg) {
    // TRUE lets CreateWindowExW go on to WM_CREATE; a procedure that answers FALSE instead stops
    // the creation.
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      // DestroyWindow refuses any thread but the creating one, so WM_CLOSE sent from another
      // thread leaves the window alive.
      DestroyWindow(hWnd);
      return 0;
    default:
      return 0;
  }
}
