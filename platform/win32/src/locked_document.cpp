#include "winsim/locked_document.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "winsim/machine.h"

namespace winsim {
namespace fs = std::filesystem;

LockedDocument::LockedDocument(const std::string& name) : path_(StateDir() / (name + ".json")) {
  fs::create_directories(path_.parent_path());
  const fs::path lock_path = fs::path(path_).concat(".lock");
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0) throw std::system_error(errno, std::generic_category(), "open lock");
  while (::flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock_fd_);
      throw std::system_error(errno, std::generic_category(), "flock");
    }
  }
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  data_ = text.str().empty() ? nlohmann::json::object()
                             : nlohmann::json::parse(text.str(), nullptr, false);
  if (data_.is_discarded() || !data_.is_object()) data_ = nlohmann::json::object();
}

LockedDocument::~LockedDocument() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing releases the lock
}

void LockedDocument::Save() {
  // Write beside and rename, so a process that dies mid-write never leaves half a document.
  const fs::path tmp = fs::path(path_).concat(".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << data_.dump(1);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path_);
}

}  // namespace winsim
