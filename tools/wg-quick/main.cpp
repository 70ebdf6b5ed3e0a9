// Stand-in for wg-quick.exe: "wg-quick.exe up|down <name>.conf". Run by the service manager as
// "wg-quick.exe /tunnelservice <name>.conf" it is the tunnel service. It never runs the
// configuration's PreUp, PostUp, PreDown or PostDown commands.
#include <cstdio>
#include <string_view>

#include "tunnel.h"

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view command = argv[1];
    if (command == "up") return wg_quick::Up(argv[2]);
    if (command == "down") return wg_quick::Down(argv[2]);
    if (command == "/tunnelservice") return wg_quick::RunTunnelService(argv[2]);
  }
  std::fprintf(stderr, "Usage: %s [ up | down ] [ CONFIG_FILE ]\n", argc > 0 ? argv[0] : "wg-quick");
  return wg_quick::kExitFailed;
}
