// Sub-commands of the winsim tool, one file per area of the machine.
#pragma once

#include <string>
#include <vector>

namespace winsim::cli {

using Args = std::vector<std::string>;  // the words after the area name

// "machine": the root and its folders.
int MachineCommand(const Args& args);
// "drive": the machine's drives (list, add).
int DriveCommand(const Args& args);
// "sc": services (list, query, start, stop, delete).
int ServiceCommand(const Args& args);
// "wfp": the filtering engine's objects.
int WfpCommand(const Args& args);
// "wfp classify": the engine's verdict for one outbound connection.
int WfpClassifyCommand(const Args& args);
// "reg": registry keys and values.
int RegCommand(const Args& args);
// "shell": what ShellExecute started.
int ShellCommand(const Args& args);
// "net": network adapters (list, set, remove, up, down) and IPv4 routes (route add|delete).
int NetCommand(const Args& args);
// "msi": the installed Windows Installer products (list, add, remove).
int MsiCommand(const Args& args);
// "ps": the running processes a snapshot lists.
int ProcessCommand(const Args& args);
// tray [show|restart]; iftable [add|set]
int TrayCommand(const Args& args);
int IfTableCommand(const Args& args);

}  // namespace winsim::cli
