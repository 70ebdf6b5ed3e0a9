// The leaf engine's own log: raw engine lines appended to a small set of rolling files, apart
// from the service log and without its line format.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "win/windows.h"

namespace Tamrel::vpn::Leaf {

class LeafLogWriter {
 public:
  // `path` is a Windows path. Nothing is opened until the first Write. max_files <= 0 turns
  // rolling off.
  LeafLogWriter(std::wstring path, int max_size, int max_files);
  ~LeafLogWriter();
  LeafLogWriter(const LeafLogWriter&) = delete;
  LeafLogWriter& operator=(const LeafLogWriter&) = delete;

  // Appends the bytes of `line` as given (the caller supplies the line break), rolling the files
  // first when the current one has grown past the limit. Safe from several threads; failures are
  // silent.
  void Write(std::string_view line);

  // Name of generation n: the stem, then "." n when n > 0, then "." and the extension when there
  // is one. Generation 0 is the current file.
  std::wstring BuildFileName(int n) const;

 private:
  void OpenFile();
  void CloseFile();
  void Roll();

  std::mutex lock_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::int64_t size_ = 0;  // -1 once an open failed: the writer then drops every line
  const std::int64_t max_size_;
  const int max_files_;
  std::wstring extension_;
  std::wstring stem_;
  bool first_write_ = true;
};

}  // namespace Tamrel::vpn::Leaf
