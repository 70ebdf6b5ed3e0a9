#include "install_log_file.h"

#include <utility>

#include <plog/Converters/NativeEOLConverter.h>
#include <plog/Converters/UTF8Converter.h>
#include <plog/Formatters/TxtFormatter.h>

namespace caldrix {
namespace {

using Formatter = plog::TxtFormatter;
using Converter = plog::NativeEOLConverter<plog::UTF8Converter>;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

InstallLogFile::InstallLogFile(std::wstring path, std::size_t max_size, int max_files)
    : max_size_(static_cast<long long>(max_size)), max_files_(max_files) {
  // The extension is the last dot's part of the file name, never of a folder's.
  std::size_t name_start = path.size();
  while (name_start > 0 && !IsSeparator(path[name_start - 1])) --name_start;
  const std::size_t dot = path.rfind(L'.');
  if (dot != std::wstring::npos && dot > name_start) {
    extension_ = path.substr(dot);
    path.resize(dot);
  }
  stem_ = std::move(path);
}

InstallLogFile::~InstallLogFile() { Close(); }

std::wstring InstallLogFile::FileName(int n) const {
  return n == 0 ? stem_ + extension_ : stem_ + L'.' + std::to_wstring(n) + extension_;
}

void InstallLogFile::Open() {
  file_ = CreateFileW(FileName(0).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) {
    Close();
    size_ = -1;
    return;
  }
  size_ = size.QuadPart;
  if (size_ == 0) Append(Converter::header(Formatter::header()));
}

void InstallLogFile::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void InstallLogFile::Roll() {
  Close();
  DeleteFileW(FileName(max_files_ - 1).c_str());
  for (int n = max_files_ - 2; n >= 0; --n) {
    MoveFileExW(FileName(n).c_str(), FileName(n + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  Open();
}

void InstallLogFile::Append(const std::string& bytes) {
  if (file_ == INVALID_HANDLE_VALUE || bytes.empty()) return;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size_);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(size_) >> 32);
  DWORD written = 0;
  if (WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at))
    size_ += written;
}

void InstallLogFile::write(const plog::Record& record) {
  std::lock_guard<std::mutex> hold(lock_);
  if (first_write_) {
    first_write_ = false;
    Open();
  } else if (max_files_ > 0 && size_ > max_size_) {
    Roll();
  }
  if (size_ < 0) return;
  Append(Converter::convert(Formatter::format(record)));
}

}  // namespace caldrix
