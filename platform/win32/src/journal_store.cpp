/*
 * Keeps one shared state as a JSON document plus an append-only journal, guarded by an exclusive
 * flock on a lock file. LockAndRefresh takes the lock, then reads only the journal bytes added
 * since the last read. It reloads everything when the journal was replaced, the folder changed or
 * header_ was cleared, and LoadAll rewrites when the journal does not continue the document.
 * Append writes a line for a change the caller already made and folds everything into a new
 * document and journal once the journal grows past the threshold. An empty header_ marks the
 * contents for a full reload at the next lock.
 */
#include "src/journal_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "src/journal_file.h"

namespace winsim::journal {
namespace fs = std::filesystem;
namespace {

// The journal is folded once it passes four times the document's size, or the floor if that is
// larger. With a 10000-byte document and a 4096-byte floor, it folds past 40000 bytes.
constexpr std::size_t kFoldRatio = 4;

std::string NewEpoch() {
  std::random_device random;
  // Two random draws fill the value, so a new document's epoch differs from the one that any older
  // journal names.
  const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) | random();
  return std::to_string(value);
}

}  // namespace

JournalFiles::~JournalFiles() { CloseFiles(); }

void JournalFiles::LockAndRefresh(const fs::path& dir) {
  // A different folder discards everything read from the old one.
  if (dir.native() != dir_.native()) {
    CloseFiles();
    dir_ = dir;
    header_.clear();
  }
  OpenLock(false);
  try {
    Refresh();
  } catch (...) {
    header_.clear();
    CloseFiles();  // closing releases the lock
    throw;
  }
}

void JournalFiles::Unlock() {
  // If unlocking fails, the descriptor is closed instead, and the next lock opens it again.
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_UN) != 0) {
    ::close(lock_fd_);  // closing releases it as well
    lock_fd_ = -1;
  }
}

bool JournalFiles::Current(const fs::path& dir) const {
  if (header_.empty() || journal_fd_ < 0 || lock_fd_ < 0 || dir.native() != dir_.native()) {
    return false;
  }
  struct stat st {};
  // A link count of 0 means a fold or a new folder unlinked the open journal. A size other than
  // the one last seen means another writer appended.
  return ::fstat(journal_fd_, &st) == 0 && st.st_nlink > 0 && st.st_size == journal_size_;
}

void JournalFiles::Append(const std::string& line) {
  try {
    read_to_ = AppendAt(journal_fd_, read_to_, journal_size_, line, names_.what);
    journal_size_ = read_to_;
    if (static_cast<std::size_t>(read_to_) >
        std::max(names_.fold_floor_bytes, kFoldRatio * document_size_)) {
      Rewrite();
    }
  } catch (...) {
    // A failed append may have left a partial line, so the next lock reloads everything.
    header_.clear();
    throw;
  }
}

void JournalFiles::Rewrite() {
  // Cleared first, so a failure partway through leaves the store marked for a full reload.
  header_.clear();
  const std::string epoch = NewEpoch();
  nlohmann::json doc = contents_.Document();
  doc["journalEpoch"] = epoch;
  const std::string text = doc.dump(1);
  // The document is replaced before the journal. A crash between the two leaves an old journal
  // whose header names a different epoch, and LoadAll then ignores it.
  Replace(dir_ / names_.document, text, names_.what);
  document_size_ = text.size();
  const std::string header = HeaderFor(epoch);
  Replace(dir_ / names_.journal, header, names_.what);
  if (!OpenJournal()) Fail(std::string("open ") + names_.what + " journal");
  header_ = header;
  read_to_ = journal_size_ = static_cast<off_t>(header.size());
}

void JournalFiles::DropLockAfterFork() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

void JournalFiles::OpenLock(bool reopen) {
  if (reopen && lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  if (lock_fd_ < 0) {
    const fs::path lock = dir_ / names_.lock;
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A missing folder is created once and the open is retried.
    if (lock_fd_ < 0 && errno == ENOENT) {
      fs::create_directories(dir_);
      lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (lock_fd_ < 0) Fail(std::string("open ") + names_.what + " lock");
  }
  while (::flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      // errno is kept across close so that Fail reports the flock error. Closing also means a
      // later call opens the lock file afresh.
      const int error = errno;
      ::close(lock_fd_);
      lock_fd_ = -1;
      errno = error;
      Fail(std::string("flock ") + names_.what);
    }
  }
}

void JournalFiles::CloseFiles() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (journal_fd_ >= 0) ::close(journal_fd_);
  lock_fd_ = journal_fd_ = -1;
}

// While the journal read last is still the machine's (a fold or a new machine folder replaces
// it, leaving the open one without a name), only the lines added since are read.
void JournalFiles::Refresh() {
  struct stat st {};
  if (!header_.empty() && journal_fd_ >= 0) {
    if (::fstat(journal_fd_, &st) != 0) Fail(std::string("fstat ") + names_.what + " journal");
    // The open journal is still the live one and is no shorter than what was read. Only the new
    // bytes are read, and nothing is read when the size is unchanged.
    if (st.st_nlink > 0 && st.st_size >= read_to_) {
      if (st.st_size > read_to_) ReadJournalFrom(read_to_, st.st_size);
      return;
    }
  }
  // The folder may have been made anew, lock file and all: lock the one that is there now.
  if (::fstat(lock_fd_, &st) != 0) Fail(std::string("fstat ") + names_.what + " lock");
  // A lock file unlinked along with its folder would exclude no other process, so it is reopened
  // by name and locked again.
  if (st.st_nlink == 0) OpenLock(true);
  LoadAll();
}

bool JournalFiles::OpenJournal() {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = ::open((dir_ / names_.journal).c_str(), O_RDWR | O_CLOEXEC);
  if (journal_fd_ < 0 && errno != ENOENT) Fail(std::string("open ") + names_.what + " journal");
  return journal_fd_ >= 0;
}

void JournalFiles::LoadAll() {
  header_.clear();
  std::string text;
  {
    Fd fd(::open((dir_ / names_.document).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      text = ReadRange(fd.get(), 0, SizeOf(fd.get(), names_.what), names_.what);
    } else if (errno != ENOENT) {
      Fail(std::string("open ") + names_.what);
    }
  }
  document_size_ = text.size();
  nlohmann::json doc =
      text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
  // An unreadable or non-object document loads as an empty object.
  if (doc.is_discarded() || !doc.is_object()) doc = nlohmann::json::object();
  contents_.Load(doc);
  const std::string epoch = doc.value("journalEpoch", std::string());

  // The journal continues this document only when it names the same epoch; one left from
  // before the document's last rewrite is already in it.
  bool continued = false;
  if (OpenJournal() && !epoch.empty()) {
    const std::string header = HeaderFor(epoch);
    // The header is compared byte for byte. A journal that is missing, shorter or from another
    // epoch leaves continued false.
    if (ReadRange(journal_fd_, 0, static_cast<off_t>(header.size()), names_.what) == header) {
      header_ = header;
      read_to_ = static_cast<off_t>(header.size());
      ReadJournalFrom(read_to_, SizeOf(journal_fd_, names_.what));
      continued = true;
    }
  }
  const bool mended = contents_.Mend();
  // Without a continuing journal, the loaded state is rewritten under a new epoch with an empty
  // journal. A mended state is written out as well.
  if (!continued || mended) Rewrite();
}

void JournalFiles::ReadJournalFrom(off_t from, off_t size) {
  const std::string text = ReadRange(journal_fd_, from, size, names_.what);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto record =
        nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                              text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    // Unparseable lines and lines that are not objects are skipped. Only lines ending in a newline
    // are applied.
    if (record.is_object()) contents_.Apply(record);
  }
  // A line without its end is a writer's that died; the next writer replaces it.
  read_to_ = from + static_cast<off_t>(start);
  journal_size_ = from + static_cast<off_t>(text.size());
}

}  // namespace winsim::journal
