#include "machine_store.h"

#include <exception>
#include <string>
#include <vector>

#include "scm/process_id.h"
#include "winsim/machine.h"

namespace winsim::wfp {
namespace {

// The document's name is the one every machine document has; its lock is shared with them. A
// large commit is one line: the floor keeps it from rewriting the document at once.
constexpr journal::FileNames kFiles = {"wfp.json", "wfp.json.lock", "wfp.journal", "wfp",
                                       8 * 1024 * 1024};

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

MachineStore::MachineStore() : files_(kFiles, *this) {}

MachineStore::Locked::Locked(MachineStore& store)
    : store_(store), unwinding_(std::uncaught_exceptions()) {
  store_.files_.LockAndRefresh(StateDir());
  try {
    store_.CloseDeadSessions(*this);
  } catch (...) {
    store_.files_.Forget();
    store_.files_.Unlock();
    throw;
  }
}

// A holder that left by an exception may have changed the state without recording it: read it
// all again next time.
MachineStore::Locked::~Locked() {
  if (std::uncaught_exceptions() > unwinding_) store_.files_.Forget();
  store_.files_.Unlock();
}

void MachineStore::Locked::Record(const Changes& changes) {
  if (changes.Empty()) return;
  store_.files_.Append(RecordText(changes, store_.state_) + "\n");
}

MachineState& MachineStore::Current() {
  if (!files_.Current(StateDir()) || !DeadSessions().empty()) Lock();
  return state_;
}

void MachineStore::Load(const nlohmann::json& document) { state_ = MachineStateFromJson(document); }

void MachineStore::Apply(const nlohmann::json& record) { ApplyRecord(record, &state_); }

nlohmann::json MachineStore::Document() const { return ToJson(state_); }

bool MachineStore::Mend() { return DropOrphans(&state_); }

std::vector<std::string> MachineStore::DeadSessions() const {
  std::vector<std::string> dead;
  if (state_.dynamic_sessions.empty()) return dead;
  const std::string self = scm::ProcessKey(scm::SelfProcess());
  for (const std::string& owner : state_.dynamic_sessions) {
    if (!OwnerAlive(owner, self)) dead.push_back(owner);
  }
  return dead;
}

void MachineStore::CloseDeadSessions(Locked& locked) {
  const std::vector<std::string> dead = DeadSessions();
  if (dead.empty()) return;
  Changes changes;
  for (const std::string& owner : dead) CloseSession(owner, &state_, &changes);
  locked.Record(changes);
}

}  // namespace winsim::wfp
