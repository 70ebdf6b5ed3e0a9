#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bridge_testing.h"
#include "win/windows.h"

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

// The folder goes with the process; the loaded library does not need its file any more.
struct FolderRemover {
  fs::path folder;
  ~FolderRemover() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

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
  // A folder name outside ASCII, as an install folder may have: the bridge must still find its
  // configuration beside it, or every call would go to the default ports.
  folder_ =
      fs::temp_directory_path() / ("orvane-bridge-Orvan\xc3\xa9-" + std::to_string(::getpid()));
  static FolderRemover remover{folder_};
  fs::create_directories(folder_ / "config");
  const fs::path library = folder_ / fs::path(ORVANE_SRV_DLL_PATH).filename();
  fs::copy_file(ORVANE_SRV_DLL_PATH, library, fs::copy_options::overwrite_existing);
  std::ofstream(folder_ / "config" / "config.json")
      << R"({"VpnService": {"port": )" << service_port_ << R"(}, "TunvelPlugin": {"port": )"
      << ui_port_ << "}}";

  const std::string utf8 = library.string();
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  HMODULE module = LoadLibraryW(wide.c_str());
  if (module == nullptr) throw std::runtime_error("cannot load " + library.string());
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
