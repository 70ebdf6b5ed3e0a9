#include <algorithm>
#include <optional>

#include "files/files.h"
#include "owned_handle.h"

namespace common::file {
namespace {

constexpr DWORD kChunk = 1 << 16;

// Writes at `offset` onwards, or at the file pointer when there is none.
DWORD WriteAll(HANDLE file, std::string_view bytes, std::optional<ULONGLONG> offset) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    OVERLAPPED at{};
    if (offset) {
      at.Offset = static_cast<DWORD>(*offset);
      at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
    }
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, offset ? &at : nullptr)) {
      return ::GetLastError();
    }
    if (written == 0) return ERROR_DISK_FULL;  // what a short synchronous write means
    bytes.remove_prefix(written);
    if (offset) *offset += written;
  }
  return ERROR_SUCCESS;
}

FileHandle OpenForWriting(const std::wstring& path, DWORD disposition) {
  return FileHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

DWORD ReadWholeFile(const std::wstring& path, std::string& bytes) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return ::GetLastError();
  // Read to the end rather than to a size taken first: a log may grow meanwhile.
  std::string content;
  for (;;) {
    const std::size_t done = content.size();
    content.resize(done + kChunk);
    DWORD read = 0;
    if (!::ReadFile(file.get(), content.data() + done, kChunk, &read, nullptr)) {
      return ::GetLastError();
    }
    content.resize(done + read);
    if (read == 0) break;
  }
  bytes = std::move(content);
  return ERROR_SUCCESS;
}

DWORD WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  FileHandle file = OpenForWriting(path, CREATE_ALWAYS);
  if (!file.valid()) return ::GetLastError();
  return WriteAll(file.get(), bytes, std::nullopt);
}

DWORD AppendToFile(const std::wstring& path, std::string_view bytes) {
  FileHandle file = OpenForWriting(path, OPEN_ALWAYS);
  if (!file.valid()) return ::GetLastError();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return ::GetLastError();
  return WriteAll(file.get(), bytes, static_cast<ULONGLONG>(size.QuadPart));
}

}  // namespace common::file
