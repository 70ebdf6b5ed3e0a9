// File primitives of the machine's documents (the locked documents, and the WFP objects and the
// network with their journals): whole reads and writes at an offset, atomic replacement, the
// journal's header. Failures throw std::system_error naming `what` (e.g. "read wfp").
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace winsim::journal {

[[noreturn]] void Fail(const std::string& what);

// Owns a descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

off_t SizeOf(int fd, const std::string& what);
// The bytes in [from, to), fewer when the file ends first.
std::string ReadRange(int fd, off_t from, off_t to, const std::string& what);
void WriteAt(int fd, const std::string& text, off_t at, const std::string& what);
// Written beside and renamed, so a process that dies mid-write never leaves half a file.
void Replace(const std::filesystem::path& path, const std::string& text, const std::string& what);
// Writes `line` at `end`, the end of what was read; a tail past it (the file is `size` long) is
// a line cut short by a writer that died, not the machine's, and is written over. The journal
// never ends at the size it had before (a blank line follows when it would), so a reader that
// finds the size it read has nothing new to read. Returns the new end.
off_t AppendAt(int fd, off_t end, off_t size, const std::string& line, const std::string& what);
// The journal's first line, naming the epoch of the document it continues.
std::string HeaderFor(const std::string& epoch);

}  // namespace winsim::journal
