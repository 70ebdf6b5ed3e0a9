// Owners of the filtering engine's handles used by RemoveWfpObjects.
#pragma once

#include <utility>

#include "win/fwp.h"

namespace caldrix {

// A plain session of the local engine, closed with its owner.
class EngineSession {
 public:
  EngineSession() = default;
  ~EngineSession() {
    if (handle_ != nullptr) FwpmEngineClose0(handle_);
  }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  DWORD Open() { return FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, &handle_); }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// A read-write transaction of the session: aborted unless committed.
class EngineTransaction {
 public:
  explicit EngineTransaction(HANDLE engine)
      : engine_(engine), begun_(FwpmTransactionBegin0(engine, 0)) {}
  ~EngineTransaction() {
    if (begun_ == ERROR_SUCCESS && !ended_) FwpmTransactionAbort0(engine_);
  }
  EngineTransaction(const EngineTransaction&) = delete;
  EngineTransaction& operator=(const EngineTransaction&) = delete;

  DWORD begun() const { return begun_; }
  DWORD Commit() {
    ended_ = true;
    return FwpmTransactionCommit0(engine_);
  }

 private:
  HANDLE engine_;
  DWORD begun_;
  bool ended_ = false;
};

// One enumeration of a kind; Destroy is the kind's Fwpm*DestroyEnumHandle0.
template <DWORD (*Destroy)(HANDLE, HANDLE)>
class EnumHandle {
 public:
  explicit EnumHandle(HANDLE engine) : engine_(engine) {}
  ~EnumHandle() {
    if (handle_ != nullptr) Destroy(engine_, handle_);
  }
  EnumHandle(const EnumHandle&) = delete;
  EnumHandle& operator=(const EnumHandle&) = delete;

  HANDLE* out() { return &handle_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE engine_;
  HANDLE handle_ = nullptr;
};

}  // namespace caldrix
