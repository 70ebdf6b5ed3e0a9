// winsim: look at and change the simulated Windows machine.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

struct Area {
  const char* name;
  int (*run)(const winsim::cli::Args&);
  const char* help;
};

constexpr Area kAreas[] = {
    {"machine", winsim::cli::MachineCommand, "machine [show]          the root and its folders"},
    {"drive", winsim::cli::DriveCommand,
     "drive list|add <letter>   drives (Z: is the host's own tree)"},
    {"sc", winsim::cli::ServiceCommand, "sc list|query|start|stop|delete [name]   services"},
    {"reg", winsim::cli::RegCommand, "reg list|add|set|delete <key> ...   registry"},
    {"shell", winsim::cli::ShellCommand, "shell log               what ShellExecute started"},
    {"wfp", winsim::cli::WfpCommand, "wfp list|classify ...   filtering objects, verdicts"},
    {"net", winsim::cli::NetCommand,
     "net list|set|remove|up|down|route   adapters and IPv4 routes"},
    {"msi", winsim::cli::MsiCommand,
     "msi list|add|remove     installed Windows Installer products"},
    {"ps", winsim::cli::ProcessCommand, "ps                      running processes"},
    {"tray", winsim::cli::TrayCommand, "tray [show|restart|fail-add]   notification-area icons"},
    {"iftable", winsim::cli::IfTableCommand,
     "iftable [add|set] ...   interface table and octet counters"},
};

int Usage() {
  std::fprintf(stderr, "usage: winsim <area> ...   (root: $WINSIM_ROOT)\n");
  for (const Area& a : kAreas) std::fprintf(stderr, "  winsim %s\n", a.help);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Area& a : kAreas) {
    if (std::strcmp(argv[1], a.name) == 0) return a.run(winsim::cli::Args(argv + 2, argv + argc));
  }
  return Usage();
}
