// A library that uses the bridge's callbacks as tunvel_plugin does, but is really unmapped by
// FreeLibrary: it registers its callbacks when asked and removes them in its entry point's
// detach. Its callbacks take a moment, so that an unload meets calls in progress.
#include <atomic>
#include <chrono>
#include <thread>

#include "orvane_srv/orvane_srv_dll.h"
#include "win/windows.h"

namespace {

OrvaneSrvRegisterCbFunc* g_register = nullptr;
std::atomic<int>* g_entered = nullptr;
std::atomic<int>* g_left = nullptr;

int Work() {
  g_entered->fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  g_left->fetch_add(1);
  return 1;
}

int OnPing(const char*, int) { return Work(); }
int OnDisconnect(const char*) { return Work(); }

}  // namespace

// Registers both callbacks with the bridge; they count their calls in `entered` and `left`.
extern "C" __attribute__((visibility("default"))) void UnloadClientAttach(
    OrvaneSrvRegisterCbFunc* register_cb, std::atomic<int>* entered, std::atomic<int>* left) {
  g_register = register_cb;
  g_entered = entered;
  g_left = left;
  g_register(ORVANE_SRV_CB_PING_RESULT, reinterpret_cast<void*>(&OnPing));
  g_register(ORVANE_SRV_CB_VPN_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr && g_register != nullptr) {
    g_register(ORVANE_SRV_CB_PING_RESULT, nullptr);
    g_register(ORVANE_SRV_CB_VPN_DISCONNECT, nullptr);
  }
  return TRUE;
}
