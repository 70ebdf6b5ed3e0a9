#include "engine.h"

#include <pthread.h>

#include "scm/process_id.h"

namespace winsim::wfp {
namespace {

// Windows bounds a writer's wait when the session names no time-out; ours is as long.
constexpr std::uint32_t kDefaultTxnWaitMs = 15000;
constexpr std::uintptr_t kSessionHandleBase = 0x5EE50000;
constexpr std::uintptr_t kEnumHandleBase = 0x5EEE0000;

DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

}  // namespace

Engine& Engine::Get() {
  // Never destroyed: other statics may still close sessions at process exit.
  static Engine* engine = new Engine();
  return *engine;
}

Engine::Engine() {
  ::pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                   [] {
                     Get().mutex_.unlock();
                     Get().AfterForkInChild();
                   });
}

// Sessions are handles of the parent process: a forked child starts with none. The parent's
// dynamic objects stay the parent's.
void Engine::AfterForkInChild() {
  // A transaction's writer lock came with the fork, and stays the parent's.
  for (auto& [handle, session] : sessions_) {
    if (session.txn && session.txn->lock) session.txn->lock->LeaveToParent();
  }
  sessions_.clear();
  enums_.clear();
  store_.AfterForkInChild();
}

DWORD Engine::Open(const FWPM_SESSION0* session, HANDLE* out) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_handle_++;
  Session s;
  s.owner = scm::ProcessKey(scm::SelfProcess()) + ":" + std::to_string(id);
  s.dynamic = session != nullptr && (session->flags & FWPM_SESSION_FLAG_DYNAMIC) != 0;
  s.wait_ms = session != nullptr && session->txnWaitTimeoutInMSec != 0
                  ? session->txnWaitTimeoutInMSec
                  : kDefaultTxnWaitMs;
  if (s.dynamic) {
    auto machine = store_.Lock();
    Changes changes;
    OpenSession(s.owner, &machine.state(), &changes);
    machine.Record(changes);
  }
  HANDLE h = reinterpret_cast<HANDLE>(kSessionHandleBase + id * 4);
  sessions_.emplace(h, std::move(s));
  *out = h;
  return ERROR_SUCCESS;
}

// Needs no writer lock: a transaction that commits later drops the objects of closed sessions.
DWORD Engine::Close(HANDLE engine) {
  std::unique_ptr<Txn> aborted;  // released after the mutex
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  aborted = std::move(it->second.txn);
  std::erase_if(enums_, [&](const auto& e) { return e.second.session == engine; });
  if (it->second.dynamic) {
    auto machine = store_.Lock();
    Changes changes;
    CloseSession(it->second.owner, &machine.state(), &changes);
    machine.Record(changes);
  }
  sessions_.erase(it);
  return ERROR_SUCCESS;
}

DWORD Engine::Begin(HANDLE engine, UINT32 flags) {
  std::uint32_t wait_ms = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(engine);
    if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
    if (it->second.txn) return Code(FWP_E_TXN_IN_PROGRESS);
    wait_ms = it->second.wait_ms;
  }
  auto txn = std::make_unique<Txn>();
  txn->read_only = (flags & FWPM_TXN_READ_ONLY) != 0;
  if (!txn->read_only) {
    txn->lock = WriterLock::Acquire(wait_ms);
    if (!txn->lock) return Code(FWP_E_TIMEOUT);
  }
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  if (it->second.txn) return Code(FWP_E_TXN_IN_PROGRESS);
  txn->machine = store_.Current();
  it->second.txn = std::move(txn);
  return ERROR_SUCCESS;
}

DWORD Engine::Commit(HANDLE engine) {
  std::unique_ptr<Txn> done;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  if (!it->second.txn) return Code(FWP_E_NO_TXN_IN_PROGRESS);
  done = std::move(it->second.txn);
  if (done->read_only) return ERROR_SUCCESS;
  if (done->changes.Empty()) return ERROR_SUCCESS;
  // Only session opens and closes ran beside this writer: its changes go onto today's state,
  // without the objects of sessions closed meanwhile.
  auto machine = store_.Lock();
  MachineState& current = machine.state();
  ForEachEdit(done->changes.edits, [&](auto& edit) {
    if (edit && edit->lifetime == Lifetime::kDynamic &&
        !current.dynamic_sessions.contains(edit->owner)) {
      edit = nullptr;
    }
  });
  Apply(done->changes, &current);
  current.next_filter_id = done->machine.next_filter_id;
  current.next_callout_id = done->machine.next_callout_id;
  current.next_context_id = done->machine.next_context_id;
  machine.Record(done->changes);
  return ERROR_SUCCESS;
}

DWORD Engine::Abort(HANDLE engine) {
  std::unique_ptr<Txn> aborted;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  if (!it->second.txn) return Code(FWP_E_NO_TXN_IN_PROGRESS);
  aborted = std::move(it->second.txn);
  return ERROR_SUCCESS;
}

DWORD Engine::Write(HANDLE engine, const WriteFn& fn) {
  std::uint32_t wait_ms = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(engine);
    if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
    Session& s = it->second;
    if (s.txn) {
      if (s.txn->read_only) return Code(FWP_E_INCOMPATIBLE_TXN);
      View view(&s.txn->machine, &s.txn->changes);
      return fn(view, {s.owner, s.dynamic});
    }
    wait_ms = s.wait_ms;
  }
  // Outside a transaction the call runs in an implicit one of its own.
  auto writer = WriterLock::Acquire(wait_ms);
  if (!writer) return Code(FWP_E_TIMEOUT);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  auto machine = store_.Lock();
  Changes changes;
  View view(&machine.state(), &changes);
  // A failed call changed nothing.
  const DWORD result = fn(view, {it->second.owner, it->second.dynamic});
  if (result == ERROR_SUCCESS) machine.Record(changes);
  return result;
}

DWORD Engine::Read(HANDLE engine, const ReadFn& fn) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  Session& s = it->second;
  Changes unused;  // readers change nothing
  if (s.txn) {
    View view(&s.txn->machine, &unused);
    return fn(view);
  }
  View view(&store_.Current(), &unused);
  return fn(view);
}

DWORD Engine::CreateFilterEnum(HANDLE engine, std::vector<std::shared_ptr<const Filter>> items,
                               HANDLE* out) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(engine)) return ERROR_INVALID_HANDLE;
  HANDLE h = reinterpret_cast<HANDLE>(kEnumHandleBase + (next_handle_++) * 4);
  enums_[h] = Enumeration{engine, true, std::move(items), {}, 0};
  *out = h;
  return ERROR_SUCCESS;
}

DWORD Engine::CreateCalloutEnum(HANDLE engine, std::vector<std::shared_ptr<const Callout>> items,
                                HANDLE* out) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(engine)) return ERROR_INVALID_HANDLE;
  HANDLE h = reinterpret_cast<HANDLE>(kEnumHandleBase + (next_handle_++) * 4);
  enums_[h] = Enumeration{engine, false, {}, std::move(items), 0};
  *out = h;
  return ERROR_SUCCESS;
}

Engine::Enumeration* Engine::FindEnum(HANDLE engine, HANDLE enum_handle, bool filters) {
  auto it = enums_.find(enum_handle);
  if (it == enums_.end() || it->second.session != engine || it->second.filters != filters) {
    return nullptr;
  }
  return &it->second;
}

DWORD Engine::NextFilters(HANDLE engine, HANDLE enum_handle, UINT32 count,
                          std::vector<std::shared_ptr<const Filter>>* out) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(engine)) return ERROR_INVALID_HANDLE;
  Enumeration* e = FindEnum(engine, enum_handle, true);
  if (e == nullptr) return Code(FWP_E_INVALID_ENUMERATOR);
  while (out->size() < count && e->next < e->filter_items.size()) {
    out->push_back(e->filter_items[e->next++]);
  }
  return ERROR_SUCCESS;
}

DWORD Engine::NextCallouts(HANDLE engine, HANDLE enum_handle, UINT32 count,
                           std::vector<std::shared_ptr<const Callout>>* out) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(engine)) return ERROR_INVALID_HANDLE;
  Enumeration* e = FindEnum(engine, enum_handle, false);
  if (e == nullptr) return Code(FWP_E_INVALID_ENUMERATOR);
  while (out->size() < count && e->next < e->callout_items.size()) {
    out->push_back(e->callout_items[e->next++]);
  }
  return ERROR_SUCCESS;
}

DWORD Engine::DestroyEnum(HANDLE engine, HANDLE enum_handle, bool filters) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(engine)) return ERROR_INVALID_HANDLE;
  if (FindEnum(engine, enum_handle, filters) == nullptr) return Code(FWP_E_INVALID_ENUMERATOR);
  enums_.erase(enum_handle);
  return ERROR_SUCCESS;
}

std::size_t Engine::SessionCount() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

Store Engine::Snapshot(bool include_dynamic) {
  std::lock_guard lock(mutex_);
  MachineState machine;
  machine.objects = store_.Current().objects;
  if (!include_dynamic) DropOrphans(&machine);  // no session is open in it
  return std::move(machine.objects);
}

}  // namespace winsim::wfp
