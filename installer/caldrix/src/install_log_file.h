// The installer log's file: plog records appended through the Win32 file API to a Windows path,
// rolled over as plog's rolling file writer rolls (<name>.<n>.<ext>, the oldest dropped).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include <plog/Appenders/IAppender.h>
#include <plog/Record.h>

#include "win/windows.h"

namespace caldrix {

class InstallLogFile : public plog::IAppender {
 public:
  InstallLogFile(std::wstring path, std::size_t max_size, int max_files);
  ~InstallLogFile() override;
  InstallLogFile(const InstallLogFile&) = delete;
  InstallLogFile& operator=(const InstallLogFile&) = delete;

  void write(const plog::Record& record) override;

 private:
  std::wstring FileName(int n) const;
  void Open();
  void Close();
  void Roll();
  void Append(const std::string& bytes);

  std::mutex lock_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  long long size_ = 0;  // -1 when the file could not be opened
  const long long max_size_;
  const int max_files_;
  std::wstring stem_;
  std::wstring extension_;  // with its dot; empty when the name has none
  bool first_write_ = true;
};

}  // namespace caldrix
