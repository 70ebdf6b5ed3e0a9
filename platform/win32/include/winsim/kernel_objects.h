// The process-wide kernel handle table, for areas of platform/ that hand out their own kernel
// objects (processes, tokens, ...). A HANDLE names one reference to a shared object: CloseHandle
// drops the reference, and the object lives while any handle or waiter still holds it.
// Handle values are never reused within a process, so a stale handle fails with 6.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "win/sim/base.h"

namespace winsim {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WaitForSingleObject on this object: WAIT_OBJECT_0 or WAIT_TIMEOUT (INFINITE: no limit).
  // Objects that cannot be waited on keep this default, which fails with 6 as Windows does.
  virtual DWORD Wait(DWORD timeout_ms);
};

// Adds a handle for the object; never fails.
HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null for a handle that is not open.
std::shared_ptr<KernelObject> LookupKernelObject(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupKernelObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupKernelObject(handle));
}
// Removes the handle; false when it was not open.
bool CloseKernelHandle(HANDLE handle);
// Handles open in this process: tests use it to prove every handle opened is closed.
std::size_t OpenKernelHandleCount();

// An event: manual-reset events stay signalled until reset; auto-reset events release one
// waiter per signal. Also a building block for objects that signal once (a process's exit).
class EventObject : public KernelObject {
 public:
  EventObject(bool manual_reset, bool initial_state);
  void Set();
  void Reset();
  DWORD Wait(DWORD timeout_ms) override;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manual_reset_;
  bool signalled_;
};

// An access token for one account. SHGetKnownFolderPath maps a token to its account's folders;
// whoever hands out tokens (the session API) registers one of these per token handle.
class AccessToken : public KernelObject {
 public:
  explicit AccessToken(std::string user) : user_(std::move(user)) {}
  const std::string& user() const { return user_; }

 private:
  const std::string user_;
};

}  // namespace winsim
