// winsim tray: the notification-area icons and every Shell_NotifyIconW call; "restart" plays an
// explorer restart, "fail-add" makes the next NIM_ADD fail as before the taskbar exists. winsim
// iftable: the interface table's rows and their octet counters.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "commands.h"
#include "winsim/network.h"
#include "winsim/shell_icons.h"

namespace winsim::cli {

int TrayCommand(const Args& args) {
  if (args.size() == 1 && args[0] == "restart") {
    shell::RestartExplorer();
    return 0;
  }
  if (args.size() == 1 && args[0] == "fail-add") {
    shell::FailNextAdd();
    return 0;
  }
  if (!args.empty() && !(args.size() == 1 && args[0] == "show")) {
    std::fprintf(stderr, "usage: winsim tray [show|restart|fail-add]\n");
    return 2;
  }
  for (const shell::NotifyIcon& i : shell::NotifyIcons()) {
    std::printf("icon hwnd=0x%llx id=%u callback=%u icon=%s\n",
                static_cast<unsigned long long>(i.hwnd), i.id, i.callback_message, i.icon.c_str());
  }
  for (const std::string& line : shell::NotifyIconLog()) std::printf("log %s\n", line.c_str());
  return 0;
}

int IfTableCommand(const Args& args) {
  try {
    if (args.size() == 4 && args[0] == "set") {
      const bool found = network::SetOctetCounters(static_cast<std::uint32_t>(std::stoul(args[1])),
                                                   static_cast<std::uint32_t>(std::stoul(args[2])),
                                                   static_cast<std::uint32_t>(std::stoul(args[3])));
      if (!found) std::fprintf(stderr, "no adapter with index %s\n", args[1].c_str());
      return found ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "add") {
      network::Adapter a;
      a.index = static_cast<std::uint32_t>(std::stoul(args[1]));
      a.type = static_cast<std::uint32_t>(std::stoul(args[2]));
      network::AddAdapter(a);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "winsim iftable: %s\n", e.what());
    return 2;
  }
  if (!args.empty()) {
    std::fprintf(stderr, "usage: winsim iftable [add <index> <type> | set <index> <in> <out>]\n");
    return 2;
  }
  for (const network::Adapter& a : network::ListAdapters()) {
    std::string mac;
    for (std::uint8_t b : network::PhysicalAddress(a)) {
      char part[4];
      std::snprintf(part, sizeof part, mac.empty() ? "%02X" : "-%02X", b);
      mac += part;
    }
    std::printf("index=%u type=%u status=%u mac=%s in=%u out=%u\n", a.index, a.type, a.oper_status,
                mac.c_str(), a.in_octets, a.out_octets);
  }
  return 0;
}

}  // namespace winsim::cli
