// Compiled with mingw-w64 only: every function of the window manager umbrella, called as the
// plugins and the plugin host call it, must resolve against the real SDK headers.
#include "win/user.h"

// Hands every message to DefWindowProcW, giving the class a procedure whose pointer can be swapped
// in and out below.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Each result is folded into the exit code so every call's value is used, and the program links
// only if each function resolves.
int main() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"Check";
  ATOM atom = RegisterClassW(&wc);
  // CW_USEDEFAULT is passed as the x position, as top-level windows are created.
  HWND hwnd = CreateWindowExW(0, L"Check", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 1, 1,
                              nullptr, nullptr, nullptr, nullptr);
  // The child starts under HWND_MESSAGE, which satisfies WS_CHILD, and is adopted by hwnd on the
  // next line.
  HWND child = CreateWindowExW(0, L"Check", L"", WS_CHILD, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
  SetParent(child, hwnd);
  HWND root = GetAncestor(child, GA_ROOT);
  HWND parent = GetParent(child);
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  auto old = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
  LONG_PTR data = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  LRESULT r = CallWindowProcW(old, hwnd, WM_USER + 200, 0, 0);
  // The thread is given a quit message after the user message, so the loop below dispatches one
  // message and then ends when GetMessageW returns 0.
  BOOL posted = PostMessageW(hwnd, WM_USER + 200, 0, 0) && PostThreadMessageW(tid, WM_QUIT, 0, 0);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  PostQuitMessage(0);
  BOOL alive = IsWindow(hwnd);
  DestroyWindow(hwnd);
  UnregisterClassW(L"Check", nullptr);
  // The error codes are listed only so that each constant must be declared by the headers.
  DWORD errors[] = {ERROR_INVALID_WINDOW_HANDLE, ERROR_NOT_ENOUGH_QUOTA, ERROR_INVALID_INDEX,
                    ERROR_CLASS_ALREADY_EXISTS, ERROR_TLW_WITH_WSCHILD};
  return static_cast<int>(atom + (root == parent) + pid + data + r + posted + alive + errors[0] +
                          WM_NCCREATE + WM_DESTROY + WM_NCDESTROY + GA_PARENT);
}
