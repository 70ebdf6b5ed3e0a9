// An engine handle of the Sievra library, closed when the last owner lets go. Closing a dynamic
// session is how the service removes every dynamic WFP object it added through it.
#pragma once

#include <memory>

#include "win/windows.h"

namespace Tamrel::NetworkFilter {

class Session {
 public:
  // Prints "SievraCreateDynamicSession() res <result>" on every call; empty on failure.
  static std::shared_ptr<Session> OpenDynamic();
  // A plain session; empty on failure, prints nothing.
  static std::shared_ptr<Session> Open();

  explicit Session(HANDLE engine) : engine_(engine) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  HANDLE engine() const { return engine_; }

 private:
  HANDLE engine_ = nullptr;
};

}  // namespace Tamrel::NetworkFilter
