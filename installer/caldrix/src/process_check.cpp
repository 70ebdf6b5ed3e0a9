// IsProcessRunningByPath: a running process whose image path is the given one.
#include <cwchar>

#include "caldrix/caldrix.h"
#include "win/tlhelp.h"

namespace {

// Owner of a kernel handle (process or snapshot) closed with CloseHandle.
class KernelHandle {
 public:
  explicit KernelHandle(HANDLE handle) : handle_(handle) {}
  ~KernelHandle() {
    if (valid()) CloseHandle(handle_);
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool ImageIs(DWORD pid, const wchar_t* path) {
  // The limited right is what Windows grants for reading the image path, also for a 64-bit
  // process from this 32-bit library and for other accounts' processes; the module list would
  // need more on both counts.
  KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return false;
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) return false;
  return _wcsicmp(image, path) == 0;
}

}  // namespace

extern "C" int __cdecl IsProcessRunningByPath(const wchar_t* path) {
  if (path == nullptr) return 0;
  KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (ImageIs(entry.th32ProcessID, path)) return 1;
  }
  return 0;
}
