// "winsim wfp classify": what the filtering engine would decide for one outbound connection.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "text.h"
#include "win/windows.h"
#include "winsim/wfp_classify.h"
#include "winsim/windows_path.h"

namespace winsim::cli {
namespace {

using winsim::wfp::Verdict;

int Usage() {
  std::fprintf(stderr,
               "usage: winsim wfp classify [--layer <name>] --app <Windows path> "
               "--remote <addr> [--port N] [--proto udp|tcp|N] [--if N] [--loopback]\n"
               "       without --layer: every layer the connection crosses\n");
  return 2;
}

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool IsZero(const GUID& g) { return g == GUID{}; }

// "<action> at <layer>  filter=<key> "<name>" hard|soft  [callout=<key> context=<hex>]"
void Print(const Verdict& v) {
  std::printf("%s at %s", wfp::ActionName(v.action), v.layer.c_str());
  if (IsZero(v.filter_key)) {
    std::printf("  no filter matched\n");
    return;
  }
  std::printf("  filter=%s \"%s\" %s", GuidText(v.filter_key).c_str(), Utf8(v.filter_name).c_str(),
              v.hard ? "hard" : "soft");
  if (v.action == Verdict::Action::kCallout) {
    std::string hex;
    char byte[3];
    for (std::uint8_t b : v.context) {
      std::snprintf(byte, sizeof byte, "%02x", b);
      hex += byte;
    }
    std::printf("  callout=%s context=%s", GuidText(v.callout_key).c_str(),
                hex.empty() ? "-" : hex.c_str());
  }
  std::printf("\n");
}

std::uint8_t Protocol(const std::string& text) {
  if (text == "tcp") return 6;
  if (text == "udp") return 17;
  const unsigned long n = std::stoul(text);
  if (n > 255) throw std::out_of_range("protocol");
  return static_cast<std::uint8_t>(n);
}

}  // namespace

int WfpClassifyCommand(const Args& args) {
  wfp::Probe probe;
  std::string layer;
  bool have_app = false;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--loopback") {
        probe.loopback = true;
        continue;
      }
      if (i + 1 >= args.size()) return Usage();
      const std::string& value = args[++i];
      if (a == "--layer") {
        layer = value;
      } else if (a == "--app") {
        probe.app_path = Wide(value);
        have_app = true;
      } else if (a == "--remote") {
        probe.remote_address = value;
      } else if (a == "--port") {
        const unsigned long port = std::stoul(value);
        if (port > 65535) return Usage();
        probe.remote_port = static_cast<std::uint16_t>(port);
      } else if (a == "--proto") {
        probe.protocol = Protocol(value);
      } else if (a == "--if") {
        probe.interface_index = static_cast<std::uint32_t>(std::stoul(value));
      } else {
        return Usage();
      }
    }
  } catch (const std::exception&) {
    return Usage();
  }
  if (!have_app || probe.remote_address.empty()) return Usage();
  // Programs are named as the engine names them: by a Windows path, found on the machine.
  paths::WindowsPath app;
  if (paths::Parse(probe.app_path, &app) != 0) {
    std::fprintf(stderr, "winsim: --app takes a Windows path (C:\\...): %s\n",
                 Utf8(probe.app_path).c_str());
    return 2;
  }
  try {
    if (!layer.empty()) {
      const GUID* key = wfp::FindLayer(layer);
      if (key == nullptr) {
        std::fprintf(stderr, "unknown layer: %s\n", layer.c_str());
        return 2;
      }
      Print(wfp::Classify(*key, probe));
      return 0;
    }
    const wfp::ConnectionOutcome out = wfp::ClassifyConnection(probe);
    for (const Verdict& v : out.verdicts) Print(v);
    std::printf("connection %s%s%s\n", out.permitted ? "permitted" : "blocked",
                out.redirected_to ? (", redirected to " + *out.redirected_to).c_str() : "",
                out.dns_callout ? ", packets to the DNS callout" : "");
    return 0;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}

}  // namespace winsim::cli
