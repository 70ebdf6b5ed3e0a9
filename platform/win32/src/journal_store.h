// A machine document kept with a journal beside it (one line per change since the document was
// written), for state that every process of the machine shares and changes a little at a time:
// the WFP objects, the network. A process keeps the state it last read and reads only the lines
// added since; the journal is folded into the document once it outgrows it. The lock file and
// the journal stay open between calls: a look at the journal's size and links tells whether
// anything changed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace winsim::journal {

// What a store keeps in memory, and how its files spell it.
class Contents {
 public:
  virtual ~Contents() = default;
  // The whole state from a document; an empty object is a machine that wrote nothing yet.
  virtual void Load(const nlohmann::json& document) = 0;
  // One journal line onto the state.
  virtual void Apply(const nlohmann::json& record) = 0;
  // The whole state as a document.
  virtual nlohmann::json Document() const = 0;
  // After a whole load: true when the state had to be mended, so it is written anew.
  virtual bool Mend() { return false; }
};

struct FileNames {
  const char* document;  // e.g. "wfp.json"
  const char* lock;
  const char* journal;
  const char* what;  // names the store in error texts, e.g. "wfp"
  // The journal is folded once it is this much larger than the document, or than the floor:
  // a reader starting afresh reads a few times the document at most.
  std::size_t fold_floor_bytes;
};

class JournalFiles {
 public:
  JournalFiles(FileNames names, Contents& contents) : names_(names), contents_(contents) {}
  ~JournalFiles();
  JournalFiles(const JournalFiles&) = delete;
  JournalFiles& operator=(const JournalFiles&) = delete;

  // Takes the machine-wide lock of the files in `dir` (every other holder, in this process or
  // another, waits) and brings the contents up to date. Failures throw std::system_error.
  void LockAndRefresh(const std::filesystem::path& dir);
  void Unlock();
  // True when the contents are the machine's as of this call without taking the lock: nothing
  // was added to the journal read last, and no fold or new folder replaced it. A writer's change
  // counts from its line's write, so a reader that finds none is simply earlier.
  bool Current(const std::filesystem::path& dir) const;
  // A line for a change already made to the contents.
  void Append(const std::string& line);
  // The whole contents as a new document, with a new journal.
  void Rewrite();
  // The contents may differ from the files: the next lock reads everything again.
  void Forget() { header_.clear(); }
  // A forked child shares its parent's lock file description: it must open its own, and never
  // unlock the parent's.
  void DropLockAfterFork();

 private:
  void OpenLock(bool reopen);
  void CloseFiles();
  void Refresh();
  bool OpenJournal();
  void LoadAll();
  void ReadJournalFrom(off_t from, off_t size);

  const FileNames names_;
  Contents& contents_;
  // What was last read, and where: the machine folder, the journal's epoch line (matching the
  // document's; empty: read everything again), how far into the journal, and its size then
  // (more than read_to_ when a writer died mid-line).
  std::filesystem::path dir_;
  std::string header_;
  off_t read_to_ = 0;
  off_t journal_size_ = 0;
  std::size_t document_size_ = 0;
  int lock_fd_ = -1;
  int journal_fd_ = -1;
};

}  // namespace winsim::journal
