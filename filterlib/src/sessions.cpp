// Engine sessions and transactions.
#include "sievra/sievra.h"

#include "win/rpc.h"

extern "C" {

DWORD SievraCreateSession(HANDLE* engine) {
  return FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, engine);
}

DWORD SievraCreateDynamicSession(HANDLE* engine) {
  FWPM_SESSION0 session{};
  session.flags = FWPM_SESSION_FLAG_DYNAMIC;
  return FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, engine);
}

DWORD SievraDestroySession(HANDLE engine) { return FwpmEngineClose0(engine); }

DWORD SievraStartTransaction(HANDLE engine) { return FwpmTransactionBegin0(engine, 0); }

DWORD SievraCommitTransaction(HANDLE engine) { return FwpmTransactionCommit0(engine); }

DWORD SievraAbortTransaction(HANDLE engine) { return FwpmTransactionAbort0(engine); }

}  // extern "C"
