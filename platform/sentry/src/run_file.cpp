#include "run_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace sentry_local {

RunFile::~RunFile() { Close(); }

bool RunFile::Open(const std::filesystem::path& database, const std::string& run_id) {
  Close();
  const std::filesystem::path path = database / (run_id + ".run.jsonl");
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  return fd_ >= 0;
}

void RunFile::Append(const nlohmann::ordered_json& record) {
  if (fd_ < 0) return;
  const std::string line =
      record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void RunFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void NewUuid(char (&bytes)[16]) {
  std::random_device device;
  for (int i = 0; i < 16; i += 4) {
    const unsigned int r = device();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<char>((r >> (8 * j)) & 0xFF);
  }
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
}

std::string UuidText(const char (&bytes)[16]) {
  std::string text;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    text += hex;
  }
  return text;
}

}  // namespace sentry_local
