// Where the engine's objects live for every process of the machine: the "wfp" document (a whole
// state) and a journal beside it (one line per committed change set since), so a change costs
// what it changes.
#pragma once

#include <string>
#include <vector>

#include "../src/journal_store.h"
#include "model.h"

namespace winsim::wfp {

class MachineStore : private journal::Contents {
 public:
  MachineStore();
  ~MachineStore() override = default;
  MachineStore(const MachineStore&) = delete;
  MachineStore& operator=(const MachineStore&) = delete;

  // The machine's objects, locked against every other process's readers and writers (and this
  // store's other holders: the caller keeps one at a time per store) while it lives, and up to
  // date; the sessions of dead processes are already closed.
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
    int unwinding_ = 0;
  };

  Locked Lock() { return Locked(*this); }
  // The machine's objects for reading, up to date, as Lock() gives them; while nothing changed
  // and every session's process lives, no machine-wide lock is taken. Valid until the next call.
  MachineState& Current();
  // A forked child shares the parent's lock file description: it opens its own.
  void AfterForkInChild() { files_.DropLockAfterFork(); }

 private:
  void Load(const nlohmann::json& document) override;
  void Apply(const nlohmann::json& record) override;
  nlohmann::json Document() const override;
  bool Mend() override;
  void CloseDeadSessions(Locked& locked);
  // Owners of open dynamic sessions whose process is gone.
  std::vector<std::string> DeadSessions() const;

  MachineState state_;
  journal::JournalFiles files_;
};

}  // namespace winsim::wfp
