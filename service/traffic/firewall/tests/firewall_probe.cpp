// A second process for the firewall and installer tests: it makes the service's WFP objects
// and, when asked to hold them, keeps its dynamic session open until its standard input ends
// (or it is killed).
//   firewall_probe register            the persistent set only, then exit
//   firewall_probe hold [ifindex]      the holder; with ifindex also an outside-DNS filter that
//                                      invokes the persistent block-DNS callout
// Prints "ready <dynamic provider key> <dynamic sublayer key> <dns filter key>" once done.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "firewall/providers.h"

namespace {

std::string KeyText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "register") == 0) {
    Tamrel::Service::Firewall::RegisterPermanentObjects();
    std::printf("ready\n");
    return 0;
  }
  if (argc < 2 || std::strcmp(argv[1], "hold") != 0) return 2;
  Tamrel::Service::Firewall::Sievra holder;
  if (!holder.CreateDynamicSession()) return 1;
  GUID dns{};
  if (argc >= 3) {
    FWPM_DISPLAY_DATA0 display{};
    display.name = const_cast<wchar_t*>(L"probe outside DNS");
    dns =
        holder.DynamicSublayer->BlockOutsideDns(&display, static_cast<UINT32>(std::atoi(argv[2])));
  }
  std::printf("ready %s %s %s\n", KeyText(holder.DynamicInstance->provider_guid()).c_str(),
              KeyText(holder.DynamicSublayer->sublayer_id()).c_str(), KeyText(dns).c_str());
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  return 0;
}
