#include "machine_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "scm/process_id.h"
#include "src/journal_file.h"
#include "winsim/machine.h"

namespace winsim::wfp {
namespace fs = std::filesystem;
namespace {

// The document's name is the one every machine document has; its lock is shared with them.
constexpr const char* kDocument = "wfp.json";
constexpr const char* kLock = "wfp.json.lock";
constexpr const char* kJournal = "wfp.journal";
// A journal is folded into the document once it is this much larger than the document, or than
// the floor: a reader that starts afresh reads a few times the document at most, and a writer
// rewrites the document once for that many bytes of lines.
constexpr std::size_t kJournalFoldFloorBytes = 8 * 1024 * 1024;
constexpr std::size_t kJournalFoldRatio = 4;

using journal::Fail;
using journal::Fd;
using journal::HeaderFor;

// An owner key is "pid:start:session"; the process part names the process across pid reuse.
// This process's own sessions need no look at the process table.
bool OwnerAlive(const std::string& owner, const std::string& self) {
  const std::size_t last = owner.rfind(':');
  if (last == std::string::npos) return false;
  if (owner.compare(0, last, self) == 0 && last == self.size()) return true;
  const auto process = scm::ParseProcessKey(owner.substr(0, last));
  return process && scm::IsAlive(*process);
}

}  // namespace

MachineStore::Locked::Locked(MachineStore& store)
    : store_(store), unwinding_(std::uncaught_exceptions()) {
  const fs::path dir = StateDir();
  const fs::path lock = dir / kLock;
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0 && errno == ENOENT) {
    fs::create_directories(dir);
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (lock_fd_ < 0) Fail("open wfp lock");
  while (::flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock_fd_);
      Fail("flock wfp");
    }
  }
  try {
    if (dir != store_.dir_) {
      store_.dir_ = dir;
      store_.header_.clear();
    }
    store_.Refresh();
    store_.CloseDeadSessions(*this);
  } catch (...) {
    store_.header_.clear();
    store_.CloseJournal();
    ::close(lock_fd_);
    throw;
  }
}

// A holder that left by an exception may have changed the state without recording it: read it
// all again next time.
MachineStore::Locked::~Locked() {
  if (std::uncaught_exceptions() > unwinding_) store_.header_.clear();
  store_.CloseJournal();
  ::close(lock_fd_);  // closing releases the lock
}

void MachineStore::Locked::Record(const Changes& changes) {
  if (changes.Empty()) return;
  try {
    const std::string line = RecordJson(changes, store_.state_).dump() + "\n";
    store_.read_to_ = journal::AppendAt(store_.journal_fd_, store_.read_to_, line, "wfp");
    if (static_cast<std::size_t>(store_.read_to_) >
        std::max(kJournalFoldFloorBytes, kJournalFoldRatio * store_.document_size_)) {
      store_.Compact();
    }
  } catch (...) {
    store_.header_.clear();
    throw;
  }
}

// Reads only what was added since the last read while the journal is the one read before.
void MachineStore::Refresh() {
  if (header_.empty() || !OpenJournal() ||
      journal::ReadRange(journal_fd_, 0, static_cast<off_t>(header_.size()), "wfp") != header_) {
    return LoadAll();
  }
  const off_t size = journal::SizeOf(journal_fd_, "wfp");
  if (size < read_to_) return LoadAll();
  if (size > read_to_) ReadJournalFrom(journal_fd_, read_to_, size);
}

bool MachineStore::OpenJournal() {
  CloseJournal();
  journal_fd_ = ::open((dir_ / kJournal).c_str(), O_RDWR | O_CLOEXEC);
  if (journal_fd_ < 0 && errno != ENOENT) Fail("open wfp journal");
  return journal_fd_ >= 0;
}

void MachineStore::CloseJournal() {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = -1;
}

void MachineStore::LoadAll() {
  header_.clear();
  std::string text;
  {
    Fd fd(::open((dir_ / kDocument).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      text = journal::ReadRange(fd.get(), 0, journal::SizeOf(fd.get(), "wfp"), "wfp");
    } else if (errno != ENOENT) {
      Fail("open wfp");
    }
  }
  document_size_ = text.size();
  nlohmann::json doc =
      text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) doc = nlohmann::json::object();
  state_ = MachineStateFromJson(doc);
  const std::string epoch = doc.value("journalEpoch", std::string());

  // The journal continues this document only when it names the same epoch; one left from
  // before the document's last rewrite is already in it.
  bool continued = false;
  if (OpenJournal() && !epoch.empty()) {
    const std::string header = HeaderFor(epoch);
    if (journal::ReadRange(journal_fd_, 0, static_cast<off_t>(header.size()), "wfp") == header) {
      header_ = header;
      read_to_ = static_cast<off_t>(header.size());
      ReadJournalFrom(journal_fd_, read_to_, journal::SizeOf(journal_fd_, "wfp"));
      continued = true;
    }
  }
  const bool dropped = DropOrphans(&state_);
  if (!continued || dropped) Compact();
}

void MachineStore::ReadJournalFrom(int fd, off_t from, off_t size) {
  const std::string text = journal::ReadRange(fd, from, size, "wfp");
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto record =
        nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                              text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (record.is_object()) ApplyRecord(record, &state_);
  }
  // A line without its end is a writer's that died; the next writer replaces it.
  read_to_ = from + static_cast<off_t>(start);
}

void MachineStore::CloseDeadSessions(Locked& locked) {
  Changes changes;
  const std::string self = scm::ProcessKey(scm::SelfProcess());
  const std::set<std::string> sessions = state_.dynamic_sessions;
  for (const std::string& owner : sessions) {
    if (!OwnerAlive(owner, self)) CloseSession(owner, &state_, &changes);
  }
  locked.Record(changes);
}

// The whole state as a new document, and a new journal naming its epoch.
void MachineStore::Compact() {
  header_.clear();
  const std::string epoch = GuidText(RandomGuid());
  nlohmann::json doc = ToJson(state_);
  doc["journalEpoch"] = epoch;
  const std::string text = doc.dump(1);
  journal::Replace(dir_ / kDocument, text, "wfp");
  document_size_ = text.size();
  const std::string header = HeaderFor(epoch);
  journal::Replace(dir_ / kJournal, header, "wfp");
  if (!OpenJournal()) Fail("open wfp journal");
  header_ = header;
  read_to_ = static_cast<off_t>(header.size());
}

}  // namespace winsim::wfp
