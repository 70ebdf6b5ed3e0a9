// winsim reg: read and write registry keys and values.
//   reg list <key>                                   subkeys and values
//   reg add <key>
//   reg set <key> <name> sz|expand_sz|sz_nonul|dword <data>
//   reg delete <key>
#include <cstdio>
#include <string>

#include "commands.h"
#include "winsim/registry.h"

namespace winsim::cli {
namespace {

const char* TypeName(std::uint32_t type) {
  switch (type) {
    case 1:
      return "REG_SZ";
    case 2:
      return "REG_EXPAND_SZ";
    case 4:
      return "REG_DWORD";
    default:
      return "REG_NONE";
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: winsim reg list <key> | add <key> | delete <key> |\n"
               "       set <key> <name> sz|expand_sz|sz_nonul|dword <data>\n"
               "  keys begin with HKLM or HKCU\n");
  return 2;
}

int List(const std::string& key) {
  if (!registry::KeyExists(key)) {
    std::fprintf(stderr, "no key %s\n", key.c_str());
    return 1;
  }
  for (const std::string& name : registry::SubkeyNames(key)) std::printf("%s\\\n", name.c_str());
  for (const registry::Value& v : registry::Values(key)) {
    if (v.type == 4) {
      std::printf("%s  %s  0x%08x\n", v.name.c_str(), TypeName(v.type), v.number);
    } else {
      std::printf("%s  %s  %s%s\n", v.name.c_str(), TypeName(v.type), v.text.c_str(),
                  v.terminated ? "" : "  (no null)");
    }
  }
  return 0;
}

int Set(const Args& args) {
  registry::Value v;
  v.name = args[2];
  const std::string& type = args[3];
  if (type == "sz" || type == "sz_nonul") {
    v.type = 1;
    v.terminated = type == "sz";
    v.text = args[4];
  } else if (type == "expand_sz") {
    v.type = 2;
    v.text = args[4];
  } else if (type == "dword") {
    v.type = 4;
    try {
      v.number = static_cast<std::uint32_t>(std::stoul(args[4], nullptr, 0));
    } catch (const std::exception&) {
      return Usage();
    }
  } else {
    return Usage();
  }
  return registry::SetValue(args[1], v) ? 0 : Usage();
}

}  // namespace

int RegCommand(const Args& args) {
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if (args.size() == 2 && args[0] == "add") return registry::CreateKey(args[1]) ? 0 : Usage();
  if (args.size() == 2 && args[0] == "delete") return registry::DeleteKey(args[1]) ? 0 : 1;
  if (args.size() == 5 && args[0] == "set") return Set(args);
  return Usage();
}

}  // namespace winsim::cli
