// Process snapshots, OpenProcess and QueryFullProcessImageNameW over the machine's processes.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "win/tlhelp.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/processes.h"

namespace {

using winsim::processes::ProcessRecord;

class Snapshot : public winsim::KernelObject {
 public:
  explicit Snapshot(std::vector<ProcessRecord> processes) : processes_(std::move(processes)) {}
  // The entry at `index`, or false past the end.
  bool Entry(std::size_t index, PROCESSENTRY32W* out) const {
    if (index >= processes_.size()) return false;
    const ProcessRecord& p = processes_[index];
    const DWORD size = out->dwSize;
    std::memset(out, 0, sizeof *out);
    out->dwSize = size;
    out->cntUsage = 0;
    out->th32ProcessID = p.pid;
    out->cntThreads = 1;
    // Windows gives the executable's file name only.
    const std::size_t slash = p.image.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? p.image : p.image.substr(slash + 1);
    std::wcsncpy(out->szExeFile, name.c_str(), MAX_PATH - 1);
    return true;
  }
  std::size_t next = 0;

 private:
  std::vector<ProcessRecord> processes_;
};

class ProcessObject : public winsim::KernelObject {
 public:
  ProcessObject(ProcessRecord record, DWORD granted)
      : record_(std::move(record)), granted_(granted) {}
  const ProcessRecord& record() const { return record_; }
  DWORD granted() const { return granted_; }

 private:
  ProcessRecord record_;
  DWORD granted_;
};

bool CallerIsPrivileged() {
  if (winsim::CurrentUser() == winsim::kSystemUser) return true;
  const char* elevated = std::getenv("WINSIM_ELEVATED");
  return elevated == nullptr || std::strcmp(elevated, "0") != 0;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL SnapshotEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto s = winsim::LookupKernelObjectAs<Snapshot>(snapshot);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) return Fail(ERROR_BAD_LENGTH);
  if (first) s->next = 0;
  if (!s->Entry(s->next, entry)) return Fail(ERROR_NO_MORE_FILES);
  ++s->next;
  return TRUE;
}

}  // namespace

WINSIM_API HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if (dwFlags != TH32CS_SNAPPROCESS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return winsim::RegisterKernelObject(
      std::make_shared<Snapshot>(winsim::processes::RunningProcesses()));
}

WINSIM_API BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  return SnapshotEntry(hSnapshot, lppe, true);
}

WINSIM_API BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  return SnapshotEntry(hSnapshot, lppe, false);
}

WINSIM_API HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  for (ProcessRecord& p : winsim::processes::RunningProcesses()) {
    if (p.pid != dwProcessId) continue;
    constexpr DWORD kAnyone = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
    if ((dwDesiredAccess & ~kAnyone) != 0 && p.user != winsim::CurrentUser() &&
        !CallerIsPrivileged()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    DWORD granted = dwDesiredAccess;
    // The full query right implies the limited one, as on Windows.
    if (granted & PROCESS_QUERY_INFORMATION) granted |= PROCESS_QUERY_LIMITED_INFORMATION;
    return winsim::RegisterKernelObject(std::make_shared<ProcessObject>(std::move(p), granted));
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

WINSIM_API BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName,
                                                  PDWORD lpdwSize) {
  auto process = winsim::LookupKernelObjectAs<ProcessObject>(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  if ((process->granted() & PROCESS_QUERY_LIMITED_INFORMATION) == 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (dwFlags != 0 || lpExeName == nullptr || lpdwSize == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::wstring& image = process->record().image;
  if (image.size() + 1 > *lpdwSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::wmemcpy(lpExeName, image.c_str(), image.size() + 1);
  *lpdwSize = static_cast<DWORD>(image.size());
  return TRUE;
}
