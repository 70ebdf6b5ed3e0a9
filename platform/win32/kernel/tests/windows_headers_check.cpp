// Compiled with mingw-w64 only: every function of the base umbrellas, called as product code
// calls it, must resolve against the real SDK headers.
#include "win/shell.h"
#include "win/windows.h"

int main() {
  SetLastError(ERROR_SUCCESS);
  DWORD error = GetLastError() + GetCurrentThreadId() + GetCurrentProcessId();
  Sleep(0);
  ULONGLONG ticks = GetTickCount64();

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"name");
  HANDLE event_a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  SetEvent(event);
  ResetEvent(event);
  DWORD waited = WaitForSingleObject(event_a, INFINITE) == WAIT_OBJECT_0 ? 0 : WAIT_TIMEOUT;
  CloseHandle(event);
  CloseHandle(event_a);

  wchar_t path[MAX_PATH] = {};
  char narrow[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  GetModuleFileNameA(nullptr, narrow, MAX_PATH);
  HMODULE module = LoadLibraryW(L"leaf.dll");
  FARPROC proc = GetProcAddress(module, "leaf_run");
  FreeLibrary(module);

  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a", -1, path, MAX_PATH);
  int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, narrow, MAX_PATH,
                                  nullptr, nullptr);
  OutputDebugStringA("a");
  OutputDebugStringW(L"w");

  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &folder);
  hr |= SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  hr |= SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder);
  CoTaskMemFree(folder);
  CoTaskMemFree(CoTaskMemAlloc(8));
  BOOL removed = PathRemoveFileSpecW(path) + PathFileExistsW(path);

  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.wServicePackMajor = 0;
  DWORDLONG condition = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  removed += VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_SERVICEPACKMAJOR, condition);

  if (proc == nullptr || FAILED(hr)) ExitProcess(1);
  return static_cast<int>(error + ticks + waited + wide + bytes + removed);
}
