// Stand-in for wg-quick.exe: "wg-quick.exe up|down <name>.conf". Run by the service manager as
// "wg-quick.exe /tunnelservice <name>.conf" it is the tunnel service. It never runs the
// configuration's PreUp, PostUp, PreDown or PostDown commands.
#include <cstdio>
#include <string>
#include <string_view>

#include "tunnel.h"
#include "win/windows.h"

namespace {

// The command line's path, as this system hands arguments over: UTF-8.
std::wstring WideArgument(std::string_view text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view command = argv[1];
    const std::wstring config_path = WideArgument(argv[2]);
    if (command == "up") return wg_quick::Up(config_path);
    if (command == "down") return wg_quick::Down(config_path);
    if (command == "/tunnelservice") return wg_quick::RunTunnelService(config_path);
  }
  std::fprintf(stderr, "Usage: %s [ up | down ] [ CONFIG_FILE ]\n", argc > 0 ? argv[0] : "wg-quick");
  return wg_quick::kExitFailed;
}
