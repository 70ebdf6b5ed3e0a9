#include "leaf/leaf_log_writer.h"

#include <system_error>

namespace Tamrel::vpn::Leaf {

namespace {

using string_type = std::filesystem::path::string_type;

string_type Decimal(int n) {
  const std::string digits = std::to_string(n);
  return string_type(digits.begin(), digits.end());
}

}  // namespace

LeafLogWriter::LeafLogWriter(const std::filesystem::path& path, int max_size, int max_files)
    : max_size_(max_size), max_files_(max_files) {
  // Split at the last dot of the file name only: a dot in a folder name is not an extension.
  const string_type name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == string_type::npos) {
    stem_ = path.native();
  } else {
    extension_ = name.substr(dot + 1);
    stem_ = (path.parent_path() / name.substr(0, dot)).native();
  }
}

std::filesystem::path LeafLogWriter::BuildFileName(int n) const {
  string_type name = stem_;
  if (n > 0) {
    name += '.';
    name += Decimal(n);
  }
  if (!extension_.empty()) {
    name += '.';
    name += extension_;
  }
  return std::filesystem::path(name);
}

void LeafLogWriter::OpenFile() {
  const std::filesystem::path name = BuildFileName(0);
  size_ = static_cast<std::int64_t>(file_.open(name.c_str()));
  if (size_ < 0) size_ = -1;
}

void LeafLogWriter::Roll() {
  file_.close();
  std::error_code ignored;
  std::filesystem::remove(BuildFileName(max_files_ - 1), ignored);
  for (int n = max_files_ - 2; n >= 0; --n) {
    std::filesystem::rename(BuildFileName(n), BuildFileName(n + 1), ignored);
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
  const auto written = static_cast<std::int64_t>(file_.write(line.data(), line.size()));
  if (written > 0) size_ += written;
}

}  // namespace Tamrel::vpn::Leaf
