#include "engine.h"

#include <pthread.h>

#include "winsim/locked_document.h"

namespace winsim::wfp {
namespace {

// Windows bounds a writer's wait when the session names no time-out; ours is as long.
constexpr std::uint32_t kDefaultTxnWaitMs = 15000;
constexpr std::uintptr_t kSessionHandleBase = 0x5EE50000;
constexpr std::uintptr_t kEnumHandleBase = 0x5EEE0000;
constexpr const char* kDocument = "wfp";

DWORD Code(HRESULT hr) { return static_cast<DWORD>(hr); }

template <class T>
void EraseSession(Table<T>& table, std::uint64_t session_id) {
  std::erase_if(table, [&](const auto& entry) { return entry.second->session == session_id; });
}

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

// Sessions are handles of the parent process: a forked child starts with none, and so with none
// of the parent's dynamic objects.
void Engine::AfterForkInChild() {
  sessions_.clear();
  enums_.clear();
  dynamic_ = Store();
}

MachineState Engine::LoadMachine() {
  LockedDocument doc(kDocument);
  return MachineStateFromJson(doc.data());
}

DWORD Engine::Open(const FWPM_SESSION0* session, HANDLE* out) {
  std::lock_guard lock(mutex_);
  Session s;
  s.id = next_handle_++;
  s.dynamic = session != nullptr && (session->flags & FWPM_SESSION_FLAG_DYNAMIC) != 0;
  s.wait_ms = session != nullptr && session->txnWaitTimeoutInMSec != 0
                  ? session->txnWaitTimeoutInMSec
                  : kDefaultTxnWaitMs;
  HANDLE h = reinterpret_cast<HANDLE>(kSessionHandleBase + s.id * 4);
  sessions_.emplace(h, std::move(s));
  *out = h;
  return ERROR_SUCCESS;
}

void Engine::DropSessionObjects(std::uint64_t id) {
  EraseSession(dynamic_.filters, id);
  EraseSession(dynamic_.contexts, id);
  EraseSession(dynamic_.callouts, id);
  EraseSession(dynamic_.sublayers, id);
  EraseSession(dynamic_.providers, id);
}

DWORD Engine::Close(HANDLE engine) {
  std::unique_ptr<Txn> aborted;  // released after the mutex
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  aborted = std::move(it->second.txn);
  std::erase_if(enums_, [&](const auto& e) { return e.second.session == engine; });
  if (it->second.dynamic) DropSessionObjects(it->second.id);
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
  txn->machine = LoadMachine();
  txn->dynamic = dynamic_;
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
  if (done->machine_dirty) {
    LockedDocument doc(kDocument);
    doc.data() = ToJson(done->machine);
    doc.Save();
  }
  // A dynamic session closed while this transaction ran took its objects with it.
  Store merged = std::move(done->dynamic);
  auto closed = [&](const auto& entry) {
    for (const auto& [h, s] : sessions_) {
      if (s.id == entry.second->session) return false;
    }
    return true;
  };
  std::erase_if(merged.providers, closed);
  std::erase_if(merged.sublayers, closed);
  std::erase_if(merged.callouts, closed);
  std::erase_if(merged.contexts, closed);
  std::erase_if(merged.filters, closed);
  dynamic_ = std::move(merged);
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
      View view(&s.txn->machine, &s.txn->dynamic, &s.txn->machine_dirty);
      return fn(view, {s.id, s.dynamic});
    }
    wait_ms = s.wait_ms;
  }
  // Outside a transaction the call runs in an implicit one of its own.
  auto writer = WriterLock::Acquire(wait_ms);
  if (!writer) return Code(FWP_E_TIMEOUT);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  LockedDocument doc(kDocument);
  MachineState machine = MachineStateFromJson(doc.data());
  bool dirty = false;
  View view(&machine, &dynamic_, &dirty);
  const DWORD result = fn(view, {it->second.id, it->second.dynamic});
  if (result == ERROR_SUCCESS && dirty) {
    doc.data() = ToJson(machine);
    doc.Save();
  }
  return result;
}

DWORD Engine::Read(HANDLE engine, const ReadFn& fn) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine);
  if (it == sessions_.end()) return ERROR_INVALID_HANDLE;
  Session& s = it->second;
  if (s.txn) {
    View view(&s.txn->machine, &s.txn->dynamic, &s.txn->machine_dirty);
    return fn(view);
  }
  MachineState machine = LoadMachine();
  bool dirty = false;
  View view(&machine, &dynamic_, &dirty);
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
  Store all = LoadMachine().objects;
  if (include_dynamic) {
    all.providers.insert(dynamic_.providers.begin(), dynamic_.providers.end());
    all.sublayers.insert(dynamic_.sublayers.begin(), dynamic_.sublayers.end());
    all.callouts.insert(dynamic_.callouts.begin(), dynamic_.callouts.end());
    all.contexts.insert(dynamic_.contexts.begin(), dynamic_.contexts.end());
    all.filters.insert(dynamic_.filters.begin(), dynamic_.filters.end());
  }
  return all;
}

}  // namespace winsim::wfp
