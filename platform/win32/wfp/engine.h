// The simulated base filtering engine: sessions, transactions and the object state behind one
// interface. Persistent and boot-time objects live in the machine's "wfp" document; dynamic
// objects live in this process with the session that added them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "model.h"
#include "win/sim/fwpm_types.h"
#include "writer_lock.h"

namespace winsim::wfp {

// A session's view of every object: the machine's state and this process's dynamic objects.
// Writes go to the right half by the object's lifetime.
class View {
 public:
  View(MachineState* machine, Store* dynamic, bool* machine_dirty)
      : machine_(machine), dynamic_(dynamic), machine_dirty_(machine_dirty) {}

  template <class T>
  std::shared_ptr<const T> Find(const GUID& key) const {
    const auto& d = Of<T>(*dynamic_);
    if (auto it = d.find(key); it != d.end()) return it->second;
    const auto& m = Of<T>(machine_->objects);
    if (auto it = m.find(key); it != m.end()) return it->second;
    return nullptr;
  }
  template <class T>
  void Insert(std::shared_ptr<const T> obj) {
    if (obj->lifetime == Lifetime::kDynamic) {
      Of<T>(*dynamic_)[obj->key] = std::move(obj);
    } else {
      Of<T>(machine_->objects)[obj->key] = std::move(obj);
      *machine_dirty_ = true;
    }
  }
  template <class T>
  bool Erase(const GUID& key) {
    if (Of<T>(*dynamic_).erase(key) != 0) return true;
    if (Of<T>(machine_->objects).erase(key) != 0) {
      *machine_dirty_ = true;
      return true;
    }
    return false;
  }
  // Machine objects first, then dynamic ones, each in key order.
  template <class T>
  std::vector<std::shared_ptr<const T>> All() const {
    std::vector<std::shared_ptr<const T>> out;
    for (const auto& [k, v] : Of<T>(machine_->objects)) out.push_back(v);
    for (const auto& [k, v] : Of<T>(*dynamic_)) out.push_back(v);
    return out;
  }

  std::uint64_t NextFilterId() { return Bump(machine_->next_filter_id); }
  std::uint32_t NextCalloutId() { return Bump(machine_->next_callout_id); }
  std::uint64_t NextContextId() { return Bump(machine_->next_context_id); }

 private:
  template <class N>
  N Bump(N& counter) {
    *machine_dirty_ = true;
    return counter++;
  }
  template <class T>
  static auto& Of(Store& s) {
    if constexpr (std::is_same_v<T, Provider>) return s.providers;
    if constexpr (std::is_same_v<T, SubLayer>) return s.sublayers;
    if constexpr (std::is_same_v<T, Callout>) return s.callouts;
    if constexpr (std::is_same_v<T, ProviderContext>) return s.contexts;
    if constexpr (std::is_same_v<T, Filter>) return s.filters;
  }
  template <class T>
  static const auto& Of(const Store& s) {
    return Of<T>(const_cast<Store&>(s));
  }

  MachineState* machine_;
  Store* dynamic_;
  bool* machine_dirty_;
};

// What an operation knows about the session it runs in.
struct SessionInfo {
  std::uint64_t id = 0;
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
  // The machine's objects and this process's dynamic ones (committed state).
  Store Snapshot(bool include_dynamic);

 private:
  struct Txn {
    bool read_only = false;
    std::unique_ptr<WriterLock> lock;
    MachineState machine;
    Store dynamic;
    bool machine_dirty = false;
  };
  struct Session {
    std::uint64_t id = 0;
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
  static MachineState LoadMachine();
  void DropSessionObjects(std::uint64_t session_id);
  void AfterForkInChild();
  Enumeration* FindEnum(HANDLE engine, HANDLE enum_handle, bool filters);

  std::mutex mutex_;
  std::map<HANDLE, Session> sessions_;
  std::map<HANDLE, Enumeration> enums_;
  Store dynamic_;
  std::uint64_t next_handle_ = 1;
};

}  // namespace winsim::wfp
