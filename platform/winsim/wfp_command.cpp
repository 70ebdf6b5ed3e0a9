// "winsim wfp list": the filtering engine's objects on this machine, dynamic ones included.
#include <cstdio>
#include <string>

#include "commands.h"
#include "winsim/wfp_hooks.h"

namespace winsim::cli {
namespace {

using nlohmann::json;

std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void Line(const char* kind, const json& o, const std::string& extra) {
  std::printf("%-16s %s  \"%s\"  %s  flags=0x%x  %s\n", kind, Text(o, "key").c_str(),
              Text(o, "name").c_str(), Text(o, "lifetime").c_str(), o.value("flags", 0u),
              extra.c_str());
}

std::string Provider(const json& o) {
  const std::string p = Text(o, "providerKey");
  return p.empty() ? std::string() : "provider=" + p;
}

}  // namespace

int WfpCommand(const Args& args) {
  if (!args.empty() && args[0] == "classify")
    return WfpClassifyCommand(Args(args.begin() + 1, args.end()));
  if (args.size() != 1 || args[0] != "list") {
    std::fprintf(stderr, "usage: winsim wfp list | winsim wfp classify ...\n");
    return 2;
  }
  const json all = winsim::wfp::DumpObjects();
  for (const json& o : all["providers"]) Line("provider", o, "");
  for (const json& o : all["subLayers"]) {
    Line("sublayer", o, Provider(o) + " weight=" + std::to_string(o.value("weight", 0)));
  }
  for (const json& o : all["callouts"]) {
    Line("callout", o, Provider(o) + " layer=" + Text(o, "layerName"));
  }
  for (const json& o : all["providerContexts"]) {
    Line("providerContext", o, Provider(o) + " data=" + Text(o, "data"));
  }
  for (const json& o : all["filters"]) {
    char action[16];
    std::snprintf(action, sizeof action, "0x%x", o.value("actionType", 0u));
    Line("filter", o,
         Provider(o) + " layer=" + Text(o, "layerName") + " sublayer=" + Text(o, "subLayerKey") +
             " action=" + action + " conditions=" + std::to_string(o["conditions"].size()) +
             " id=" + std::to_string(o.value("filterId", 0ull)));
  }
  return 0;
}

}  // namespace winsim::cli
