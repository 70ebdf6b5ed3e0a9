// Where the engine's objects live for every process of the machine: the "wfp" document (a whole
// state) and a journal beside it (one line per committed change set since). A process keeps the
// state it last read and reads only the journal lines added since, so a change costs what it
// changes; the journal is folded into the document once it outgrows it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "model.h"

namespace winsim::wfp {

class MachineStore {
 public:
  // The machine's objects, locked against every other process's readers and writers while it
  // lives, and up to date; the sessions of dead processes are already closed.
  class Locked {
   public:
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    MachineState& state() { return store_.state_; }
    // Makes a change set, already applied to state(), the machine's: one journal line.
    void Record(const Changes& changes);

   private:
    friend class MachineStore;
    explicit Locked(MachineStore& store);
    MachineStore& store_;
    int lock_fd_ = -1;
    int unwinding_ = 0;
  };

  Locked Lock() { return Locked(*this); }

 private:
  void Refresh();
  // The journal stays open while the store is locked; false when there is none.
  bool OpenJournal();
  void CloseJournal();
  void LoadAll();
  void ReadJournalFrom(int fd, off_t from, off_t size);
  void CloseDeadSessions(Locked& locked);
  void Compact();

  // What this process last read, and where: the machine folder, the journal's epoch line
  // (matching the document's) and how far into the journal it has read.
  std::filesystem::path dir_;
  std::string header_;
  off_t read_to_ = 0;
  std::size_t document_size_ = 0;
  MachineState state_;
  int journal_fd_ = -1;
};

}  // namespace winsim::wfp
