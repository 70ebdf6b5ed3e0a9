// "winsim net": show the machine's network adapters and change one of them.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "text.h"
#include "win/windows.h"
#include "winsim/network.h"

namespace winsim::cli {
namespace {

using network::Adapter;
using network::IpAddress;

int Usage() {
  std::fprintf(stderr,
               "usage: winsim net list\n"
               "       winsim net set <index> [name=<text>] [ipv4=<a.b.c.d/len>] "
               "[ipv6=<addr/len>] [gateway=<a.b.c.d>] [status=up|down] [metric=<n>]\n"
               "       winsim net remove <index>\n"
               "       winsim net up|down <index>\n"
               "       winsim net route add <destination> <mask> <next hop> <index> [metric]\n"
               "       winsim net route delete <destination> <mask> <next hop> <index>\n");
  return 2;
}



std::string Addresses(const std::vector<IpAddress>& list) {
  std::string out;
  for (const IpAddress& a : list) {
    if (!out.empty()) out += ",";
    out += a.address + "/" + std::to_string(a.prefix_length);
  }
  return out.empty() ? "-" : out;
}

IpAddress ParseAddress(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) throw std::invalid_argument("address without /length: " + text);
  return {text.substr(0, slash), static_cast<std::uint8_t>(std::stoul(text.substr(slash + 1)))};
}

int List() {
  for (const Adapter& a : network::ListAdapters()) {
    std::printf("%-3u \"%s\"  type=%u  %s  metric=%u  ipv4=%s  ipv6=%s  gateway=%s\n", a.index,
                Utf8(a.friendly_name).c_str(), a.type, a.oper_status == 1 ? "up" : "down", a.metric,
                Addresses(a.ipv4).c_str(), Addresses(a.ipv6).c_str(),
                a.gateway_v4.empty() ? "-" : a.gateway_v4.c_str());
  }
  std::printf("routes:\n");
  for (const network::Route& r : network::ListRoutes()) {
    std::printf("  %-15s %-15s via %-15s if=%u  metric=%u\n", r.destination.c_str(), r.mask.c_str(),
                r.next_hop.c_str(), r.if_index, r.metric);
  }
  return 0;
}

int SetState(const Args& args) {
  if (network::SetOperStatus(static_cast<std::uint32_t>(std::stoul(args[1])),
                             args[0] == "up" ? 1 : 2)) {
    return 0;
  }
  std::fprintf(stderr, "no adapter with index %s\n", args[1].c_str());
  return 1;
}

// "route add|delete": the same checks and errors as the IP Helper route functions.
int RouteCommand(const Args& args) {
  std::uint32_t result = 0;
  if (args[1] == "add" && (args.size() == 6 || args.size() == 7)) {
    network::Route r;
    r.destination = args[2];
    r.mask = args[3];
    r.next_hop = args[4];
    r.if_index = static_cast<std::uint32_t>(std::stoul(args[5]));
    // Without a metric the route takes its interface's, as "route add" does.
    const std::optional<Adapter> adapter = network::FindAdapter(r.if_index);
    r.metric = args.size() == 7 ? static_cast<std::uint32_t>(std::stoul(args[6]))
                                : (adapter ? adapter->metric : 0);
    result = network::AddRoute(r);
  } else if (args[1] == "delete" && args.size() == 6) {
    result = network::DeleteRoute(args[2], args[3], args[4],
                                  static_cast<std::uint32_t>(std::stoul(args[5])));
  } else {
    return Usage();
  }
  if (result == 0) return 0;
  std::fprintf(stderr, "winsim net route %s: error %u\n", args[1].c_str(), result);
  return 1;
}

// Changes the named fields of the adapter with that index, or adds one.
int Set(const Args& args) {
  const auto index = static_cast<std::uint32_t>(std::stoul(args[1]));
  Adapter a = network::FindAdapter(index).value_or(Adapter{});
  a.index = index;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('=');
    if (eq == std::string::npos) return Usage();
    const std::string key = args[i].substr(0, eq), value = args[i].substr(eq + 1);
    if (key == "name") {
      a.friendly_name = Wide(value);
    } else if (key == "ipv4") {
      a.ipv4 = {ParseAddress(value)};
    } else if (key == "ipv6") {
      a.ipv6 = {ParseAddress(value)};
    } else if (key == "gateway") {
      a.gateway_v4 = value;
    } else if (key == "status" && (value == "up" || value == "down")) {
      a.oper_status = value == "up" ? 1 : 2;
    } else if (key == "metric") {
      a.metric = static_cast<std::uint32_t>(std::stoul(value));
    } else {
      return Usage();
    }
  }
  network::AddAdapter(a);
  return 0;
}

}  // namespace

int NetCommand(const Args& args) {
  try {
    if (args.size() == 1 && args[0] == "list") return List();
    if (args.size() >= 2 && args[0] == "set") return Set(args);
    if (args.size() == 2 && (args[0] == "up" || args[0] == "down")) return SetState(args);
    if (args.size() >= 2 && args[0] == "route") return RouteCommand(args);
    if (args.size() == 2 && args[0] == "remove") {
      if (network::RemoveAdapter(static_cast<std::uint32_t>(std::stoul(args[1])))) return 0;
      std::fprintf(stderr, "no adapter with index %s\n", args[1].c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "winsim net: %s\n", e.what());
    return 1;
  }
  return Usage();
}

}  // namespace winsim::cli
