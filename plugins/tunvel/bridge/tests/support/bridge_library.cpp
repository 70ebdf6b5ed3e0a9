#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bridge_testing.h"
#include "win/windows.h"
#include "winsim/testing/machine_files.h"

namespace orvane_srv::testing {
namespace fs = std::filesystem;

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  if (port == 0) throw std::runtime_error("no free loopback port");
  return port;
}

namespace {

template <class Function>
Function* Resolve(HMODULE module, const char* name) {
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) throw std::runtime_error(std::string("bridge lacks ") + name);
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

BridgeLibrary& BridgeLibrary::Instance(int service_port) {
  static BridgeLibrary* library = new BridgeLibrary(service_port);
  return *library;
}

BridgeLibrary::BridgeLibrary(int service_port) {
  service_port_ = service_port != 0 ? service_port : FreeLoopbackPort();
  ui_port_ = FreeLoopbackPort();
  // An install folder named outside ASCII, as an install folder may be: the bridge must still
  // find its configuration beside it, or every call would go to the default ports.
  folder_ = L"C:\\Program Files\\Orvan\u00e9-" + std::to_wstring(::getpid());
  const std::wstring library =
      folder_ + L"\\" + fs::path(ORVANE_SRV_DLL_PATH).filename().wstring();
  winsim::testing::PlantFile(library, winsim::testing::ReadMachineFile(
                                          winsim::testing::WindowsPathOf(ORVANE_SRV_DLL_PATH)));
  winsim::testing::PlantFile(folder_ + L"\\config\\config.json",
                             R"({"VpnService": {"port": )" + std::to_string(service_port_) +
                                 R"(}, "TunvelPlugin": {"port": )" + std::to_string(ui_port_) +
                                 "}}");
  HMODULE module = LoadLibraryW(library.c_str());
  if (module == nullptr)
    throw std::runtime_error("cannot load the bridge: error " + std::to_string(GetLastError()));
  exports_.RegisterCb = Resolve<OrvaneSrvRegisterCbFunc>(module, "RegisterCb");
  exports_.UiRpcInit = Resolve<OrvaneSrvUiRpcInitFunc>(module, "UiRpcInit");
  exports_.UiRpcStop = Resolve<OrvaneSrvUiRpcStopFunc>(module, "UiRpcStop");
  exports_.StartVpn = Resolve<OrvaneSrvTextCallFunc>(module, "StartVpn");
  exports_.ReloadVpn = Resolve<OrvaneSrvTextCallFunc>(module, "ReloadVpn");
  exports_.PingVpnNodes = Resolve<OrvaneSrvTextCallFunc>(module, "PingVpnNodes");
  exports_.StopVpn = Resolve<OrvaneSrvStopVpnFunc>(module, "StopVpn");
  exports_.UniversalMessage = Resolve<OrvaneSrvUniversalMessageFunc>(module, "UniversalMessage");
}

}  // namespace orvane_srv::testing
