/*
 * Low-level file routines shared by the machine's stored documents. They cover positional reads
 * and writes that retry on EINTR and finish partial transfers, whole-file replacement through a
 * temporary file and rename, and the journal append that cuts off an unfinished tail. Every
 * failure throws through Fail with errno and the caller's name for the store.
 */
#include "src/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace winsim::journal {

void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

off_t SizeOf(int fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail("fstat " + what);
  return st.st_size;
}

std::string ReadRange(int fd, off_t from, off_t to, const std::string& what) {
  // A range whose end is before its start reads as empty rather than as a huge size.
  std::string text(static_cast<std::size_t>(std::max<off_t>(to - from, 0)), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pread(fd, text.data() + done, text.size() - done, from + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("read " + what);
    // End of file stops the loop early, and the result is then shorter than asked.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

void WriteAt(int fd, const std::string& text, off_t at, const std::string& what) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write " + what);
    done += static_cast<std::size_t>(n);
  }
}

void Replace(const std::filesystem::path& path, const std::string& text, const std::string& what) {
  const std::filesystem::path tmp = std::filesystem::path(path).concat(".tmp");
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) Fail("open " + what);
    WriteAt(fd.get(), text, 0, what);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) Fail("rename " + what);
}

off_t AppendAt(int fd, off_t end, off_t size, const std::string& line, const std::string& what) {
  // First cuts off a dead writer's partial line. If the new line would end exactly at the old
  // size, a newline is added so the size still changes. Example: with end 10 and size 15, a 5-byte
  // line would end at 15, so 6 bytes are written and 16 is returned.
  if (size != end && ::ftruncate(fd, end) != 0) Fail("truncate " + what + " journal");
  if (end + static_cast<off_t>(line.size()) == size) {
    WriteAt(fd, line + "\n", end, what);
    return size + 1;
  }
  WriteAt(fd, line, end, what);
  return end + static_cast<off_t>(line.size());
}

std::string HeaderFor(const std::string& epoch) { return R"({"epoch":")" + epoch + "\"}\n"; }

}  // namespace winsim::journal
