#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace plog {
namespace util {

// A log file held open between records; each record is one unbuffered write at the end.
class File {
 public:
  File() = default;
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens (creating it when missing, never truncating) for appending. Answers the file's size,
  // or -1 when it cannot be opened; a missing folder is not created.
  std::int64_t open(const std::filesystem::path& path) {
    close();
#ifdef _WIN32
    // Others may read the log while it is written, but not write to it.
    if (::_wsopen_s(&m_fd, path.c_str(),
                    _O_CREAT | _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                    _S_IREAD | _S_IWRITE) != 0) {
      m_fd = -1;
      return -1;
    }
    const std::int64_t size = ::_lseeki64(m_fd, 0, SEEK_END);
#else
    m_fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) return -1;
    const std::int64_t size = ::lseek(m_fd, 0, SEEK_END);
#endif
    if (size < 0) {
      close();
      return -1;
    }
    return size;
  }

  // Answers the number of bytes written (all of them unless the system failed).
  std::size_t write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (m_fd >= 0 && done < size) {
#ifdef _WIN32
      const unsigned chunk =
          static_cast<unsigned>(size - done > 0x40000000 ? 0x40000000 : size - done);
      const int n = ::_write(m_fd, p + done, chunk);
#else
      const ssize_t n = ::write(m_fd, p + done, size - done);
      if (n < 0 && errno == EINTR) continue;
#endif
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void close() {
    if (m_fd < 0) return;
#ifdef _WIN32
    ::_close(m_fd);
#else
    ::close(m_fd);
#endif
    m_fd = -1;
  }

  bool isOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace util
}  // namespace plog
