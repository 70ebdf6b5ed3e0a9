#include <algorithm>
#include <atomic>
#include <string>

#include <plog/Log.h>

#include "data_files/data_files.h"
#include "data_files/protected_folders.h"
#include "error_text.h"
#include "files/path.h"
#include "protected_security.h"
#include "trust.h"
#include "win/windows.h"
#include "win_owners.h"

namespace common::file {
namespace {

// The file is written in binary, so text mode's line ends are made here.
std::string WithCrLf(const std::string& content) {
  std::string out;
  out.reserve(content.size() + content.size() / 16);
  for (char c : content) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::wstring Hex(unsigned long long value) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryMs = 50;

// Whether a failed replace may succeed once others have closed the target: it is open without
// delete sharing (32), or open at all (5, which a read-only target also gives, for ever).
bool IsBusy(DWORD error, const std::wstring& target) {
  if (error == ERROR_SHARING_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// A new file beside the target that nobody else can have opened: made here, exclusively, with
// the protected access list, and deleted again unless it has replaced the target.
class TempFile {
 public:
  TempFile(const std::wstring& target, SECURITY_ATTRIBUTES* security) {
    static std::atomic<unsigned long long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring name =
          target + L"." + Hex(GetCurrentProcessId()) + L"-" + Hex(counter.fetch_add(1)) + L".tmp";
      HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, security,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        file_ = UniqueHandle(handle);
        name_ = std::move(name);
        return;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return;
    }
  }
  ~TempFile() {
    file_.Close();
    if (!name_.empty()) ::DeleteFileW(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool open() const { return file_.valid(); }

  bool Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
      DWORD written = 0;
      if (!::WriteFile(file_.get(), bytes.data() + done, chunk, &written, nullptr) ||
          written != chunk) {
        return false;
      }
      done += chunk;
    }
    return ::FlushFileBuffers(file_.get()) != FALSE && file_.Close();
  }

  // Replaces the target; returns a Windows error. An open target is not replaced, and the
  // engine (or a scanner) may hold it open for a moment, so a busy target is tried again briefly.
  DWORD Replace(const std::wstring& target) {
    for (int attempt = 1;; ++attempt) {
      if (::MoveFileExW(name_.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        name_.clear();
        return ERROR_SUCCESS;
      }
      const DWORD error = ::GetLastError();
      if (!IsBusy(error, target) || attempt == kReplaceAttempts) return error;
      ::Sleep(kReplaceRetryMs);
    }
  }

 private:
  UniqueHandle file_;
  std::wstring name_;
};

}  // namespace

int WriteFile(const std::wstring& path, const std::string& content) {
  const std::wstring folder = path::Parent(path);
  if (!folder.empty() && CreateProtectedFolders(folder) != 0) return kWriteFailed;

  // An earlier file is replaced, never written through: still, one that is not the service's
  // own tells that someone tampers with the folder.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (auto reason = Distrust(path)) {
      PLOG_ERROR << "write file fail: " << *reason << " [" << path << "]";
      return kWriteFailed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kWriteFailed;
  }

  ProtectedSecurity security(ProtectedSecurity::Kind::kFile);
  if (!security.ok()) return kWriteFailed;
  TempFile temp(path, security.attributes());
  if (!temp.open() || !temp.Write(WithCrLf(content))) return kWriteFailed;
  if (const DWORD error = temp.Replace(path); error != ERROR_SUCCESS) {
    PLOG_ERROR << "write file fail: " << ErrorText(error) << " [" << path << "]";
    return kWriteFailed;
  }
  return kWriteOk;
}

}  // namespace common::file
