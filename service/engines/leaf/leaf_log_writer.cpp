#include "leaf/leaf_log_writer.h"

#include <utility>

#include "files/path.h"

namespace Tamrel::vpn::Leaf {

LeafLogWriter::LeafLogWriter(std::wstring path, int max_size, int max_files)
    : max_size_(max_size), max_files_(max_files) {
  // Split at the last dot of the file name only: a dot in a folder name is not an extension.
  const std::wstring name = common::path::FileName(path);
  const auto dot = name.rfind(L'.');
  if (dot == std::wstring::npos) {
    stem_ = std::move(path);
  } else {
    extension_ = name.substr(dot + 1);
    stem_ = common::path::Join(common::path::Parent(path), name.substr(0, dot));
  }
}

LeafLogWriter::~LeafLogWriter() { CloseFile(); }

std::wstring LeafLogWriter::BuildFileName(int n) const {
  std::wstring name = stem_;
  if (n > 0) name += L'.' + std::to_wstring(n);
  if (!extension_.empty()) name += L'.' + extension_;
  return name;
}

void LeafLogWriter::OpenFile() {
  // Readers may look at the log meanwhile; no other writer may.
  file_ = CreateFileW(BuildFileName(0).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) {
    CloseFile();
    size_ = -1;
    return;
  }
  size_ = size.QuadPart;  // new lines go after what the file already holds
}

void LeafLogWriter::CloseFile() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void LeafLogWriter::Roll() {
  CloseFile();
  DeleteFileW(BuildFileName(max_files_ - 1).c_str());
  for (int n = max_files_ - 2; n >= 0; --n) {
    MoveFileExW(BuildFileName(n).c_str(), BuildFileName(n + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  OpenFile();
}

void LeafLogWriter::Write(std::string_view line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (first_write_) {
    OpenFile();
    first_write_ = false;
  } else if (max_files_ > 0 && size_ != -1 && size_ > max_size_) {
    Roll();
  }
  if (size_ < 0 || line.empty()) return;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size_);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(size_) >> 32);
  DWORD written = 0;
  if (WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, &at) &&
      written > 0) {
    size_ += written;
  }
}

}  // namespace Tamrel::vpn::Leaf
