// The simulated base filtering engine: sessions, transactions and the object state behind one
// interface. Every object lives in the machine's store, as in the base filtering engine; a
// dynamic one carries its owning session and goes when that session closes or its process is
// found dead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine_store.h"
#include "model.h"
#include "win/sim/fwpm_types.h"
#include "writer_lock.h"

namespace winsim::wfp {

// A session's view of every object on the machine, dynamic ones of every session included. What
// it changes goes to the state and is noted in the change set.
class View {
 public:
  View(MachineState* machine, Changes* changes) : machine_(machine), changes_(changes) {}

  template <class T>
  std::shared_ptr<const T> Find(const GUID& key) const {
    const auto& m = TableOf<T>(machine_->objects);
    if (auto it = m.find(key); it != m.end()) return it->second;
    return nullptr;
  }
  template <class T>
  void Insert(std::shared_ptr<const T> obj) {
    TableOf<T>(changes_->edits)[obj->key] = obj;
    TableOf<T>(machine_->objects)[obj->key] = std::move(obj);
  }
  template <class T>
  bool Erase(const GUID& key) {
    if (TableOf<T>(machine_->objects).erase(key) == 0) return false;
    TableOf<T>(changes_->edits)[key] = nullptr;
    return true;
  }
  // In key order.
  template <class T>
  std::vector<std::shared_ptr<const T>> All() const {
    std::vector<std::shared_ptr<const T>> out;
    for (const auto& [k, v] : TableOf<T>(machine_->objects)) out.push_back(v);
    return out;
  }

  std::uint64_t NextFilterId() { return Bump(machine_->next_filter_id); }
  std::uint32_t NextCalloutId() { return Bump(machine_->next_callout_id); }
  std::uint64_t NextContextId() { return Bump(machine_->next_context_id); }

 private:
  template <class N>
  N Bump(N& counter) {
    changes_->counters = true;
    return counter++;
  }

  MachineState* machine_;
  Changes* changes_;
};

// What an operation knows about the session it runs in.
struct SessionInfo {
  std::string owner;  // "pid:start:session", the key its dynamic objects carry
  bool dynamic = false;
};

class Engine {
 public:
  static Engine& Get();

  DWORD Open(const FWPM_SESSION0* session, HANDLE* out);
  DWORD Close(HANDLE engine);
  DWORD Begin(HANDLE engine, UINT32 flags);
  DWORD Commit(HANDLE engine);
  DWORD Abort(HANDLE engine);

  using WriteFn = std::function<DWORD(View&, const SessionInfo&)>;
  using ReadFn = std::function<DWORD(View&)>;
  // Runs fn inside the session's transaction, or inside an implicit one of its own. fn checks
  // everything before it changes anything: a non-zero result must leave the view untouched.
  DWORD Write(HANDLE engine, const WriteFn& fn);
  // Runs fn on what the session sees (its transaction's pending changes included).
  DWORD Read(HANDLE engine, const ReadFn& fn);

  // Enumerations hold a snapshot taken when the handle is created.
  DWORD CreateFilterEnum(HANDLE engine, std::vector<std::shared_ptr<const Filter>> items,
                         HANDLE* out);
  DWORD CreateCalloutEnum(HANDLE engine, std::vector<std::shared_ptr<const Callout>> items,
                          HANDLE* out);
  DWORD NextFilters(HANDLE engine, HANDLE enum_handle, UINT32 count,
                    std::vector<std::shared_ptr<const Filter>>* out);
  DWORD NextCallouts(HANDLE engine, HANDLE enum_handle, UINT32 count,
                     std::vector<std::shared_ptr<const Callout>>* out);
  DWORD DestroyEnum(HANDLE engine, HANDLE enum_handle, bool filters);

  std::size_t SessionCount();
  // The machine's committed objects; dynamic ones only with include_dynamic.
  Store Snapshot(bool include_dynamic);

 private:
  struct Txn {
    bool read_only = false;
    std::unique_ptr<WriterLock> lock;
    MachineState machine;  // the machine as the transaction sees it
    Changes changes;       // what it changed, written at its commit
  };
  struct Session {
    std::string owner;
    bool dynamic = false;
    std::uint32_t wait_ms = 0;
    std::unique_ptr<Txn> txn;
  };
  struct Enumeration {
    HANDLE session = nullptr;
    bool filters = true;
    std::vector<std::shared_ptr<const Filter>> filter_items;
    std::vector<std::shared_ptr<const Callout>> callout_items;
    std::size_t next = 0;
  };

  Engine();
  void AfterForkInChild();
  Enumeration* FindEnum(HANDLE engine, HANDLE enum_handle, bool filters);

  std::mutex mutex_;
  MachineStore store_;
  std::map<HANDLE, Session> sessions_;
  std::map<HANDLE, Enumeration> enums_;
  std::uint64_t next_handle_ = 1;
};

}  // namespace winsim::wfp
