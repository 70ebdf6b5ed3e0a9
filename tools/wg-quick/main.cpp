// Stand-in for wg-quick.exe: "wg-quick.exe up|down <name>.conf". Run by the service manager as
// "wg-quick.exe /tunnelservice <name>.conf" it is the tunnel service. It never runs the
// configuration's PreUp, PostUp, PreDown or PostDown commands.
#include <cstdio>
#include <string>
#include <string_view>

#include "tunnel.h"
#include "win/windows.h"

namespace {

// A command-line argument as the Windows path it names (UTF-8 here, UTF-16 on Windows).
std::wstring WidePath(const char* argument) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, argument, -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring path(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, argument, -1, path.data(), size);
  path.resize(static_cast<std::size_t>(size - 1));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const std::string_view command = argv[1];
    const std::wstring config = WidePath(argv[2]);
    if (command == "up") return wg_quick::Up(config);
    if (command == "down") return wg_quick::Down(config);
    if (command == "/tunnelservice") return wg_quick::RunTunnelService(config);
  }
  std::fprintf(stderr, "Usage: %s [ up | down ] [ CONFIG_FILE ]\n", argc > 0 ? argv[0] : "wg-quick");
  return wg_quick::kExitFailed;
}
