// The library's entry point: the log and the bridge callbacks are set up once, at load.
#include "orvane_srv/orvane_srv_dll.h"
#include "plugin_log.h"
#include "stop_worker.h"
#include "vpn_event.h"
#include "win/windows.h"

namespace {

bool g_library_ready = false;

void RegisterCallbacks() {
  RegisterCb(ORVANE_SRV_CB_PING_RESULT, reinterpret_cast<void*>(&vpn::PingResultCallback));
  RegisterCb(ORVANE_SRV_CB_VPN_DISCONNECT, reinterpret_cast<void*>(&vpn::VpnDisconnectCallback));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH && !g_library_ready) {
    vpn::SetUpPluginLog();
    RegisterCallbacks();
    g_library_ready = true;
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr && g_library_ready) {
    // FreeLibrary: the bridge may outlive this library, so it must not call into it any more
    // (it waits for callbacks in progress), and stop workers get a bounded time to leave.
    RegisterCb(ORVANE_SRV_CB_PING_RESULT, nullptr);
    RegisterCb(ORVANE_SRV_CB_VPN_DISCONNECT, nullptr);
    vpn::WaitForStopVpnWorkers(vpn::kUnloadWorkerWait);
    g_library_ready = false;
  }
  // Process exit (reserved not null): nothing waits; the other threads are gone already.
  return TRUE;
}
