#include "wfp_wrappers/session.h"

#include <cstdio>

#include "sievra/sievra.h"

namespace Tamrel::NetworkFilter {

std::shared_ptr<Session> Session::OpenDynamic() {
  HANDLE engine = nullptr;
  const DWORD res = SievraCreateDynamicSession(&engine);
  std::printf("SievraCreateDynamicSession() res %d\n", static_cast<int>(res));
  if (res != ERROR_SUCCESS) return nullptr;
  return std::make_shared<Session>(engine);
}

std::shared_ptr<Session> Session::Open() {
  HANDLE engine = nullptr;
  if (SievraCreateSession(&engine) != ERROR_SUCCESS) return nullptr;
  return std::make_shared<Session>(engine);
}

Session::~Session() {
  if (engine_ == nullptr) return;
  SievraDestroySession(engine_);
  std::printf("----------session release\n");
  engine_ = nullptr;
}

}  // namespace Tamrel::NetworkFilter
