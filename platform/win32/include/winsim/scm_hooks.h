// The simulated service control manager, for tests and the winsim tool (product code uses the
// Win32 API in win/svc.h only).
//
// Model:
// - The service database is the machine-wide document "services" under the machine root; every
//   process of a run shares it under a file lock, as processes share one Windows machine.
// - Users: a process runs as WINSIM_USER, else the interactive user "User". "SYSTEM" (what
//   services run as) holds LocalSystem, Administrators, Everyone and Authenticated Users. Any
//   other user is an interactive user: Users, Interactive, Authenticated Users and Everyone,
//   plus Administrators when elevated. Processes are elevated unless WINSIM_ELEVATED=0; then
//   Administrators matches deny entries only, as in a filtered token.
// - Access: rights asked for when a handle is opened are checked against the object's DACL for
//   that user (ACEs in order, deny before the allow that would grant, generic rights mapped);
//   every later call checks the handle's granted rights. The manager gives SYSTEM and
//   Administrators all access, authenticated users connect, enumerate, query-lock and read.
//   New services get Windows' default descriptor.
// - Own-process services: StartServiceW runs the binary path (split like a Windows command line)
//   as a detached process with WINSIM_USER=SYSTEM and the same WINSIM_ROOT, in <C>/Windows/
//   System32, its console output appended to <state>/scm/<name>.console.log; it waits (30 s) for
//   the process's dispatcher. The dispatcher listens on a Unix socket recorded in the database;
//   ControlService sends each control there and the handler runs on the dispatcher's thread.
//   A service whose process is gone reads as STOPPED (exit code 1067 when it died without
//   reporting STOPPED after its dispatcher connected).
// - Kernel drivers: StartServiceW finds the binary path's file ("\??\" dropped, "C:\" mapped to
//   the machine's drive folder) and the service is RUNNING; a stop control stops it at once.
// - Deletion follows Windows: a deleted service is marked, and leaves the database once it is
//   stopped and no process holds an open handle to it (handles of dead processes do not count).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::scm {

struct ServiceSnapshot {
  std::wstring name;
  std::wstring display_name;
  std::wstring binary_path;
  std::wstring load_order_group;
  std::wstring account;
  std::wstring sddl;  // owner, group, DACL and SACL
  std::vector<std::wstring> dependencies;
  std::uint32_t type = 0;
  std::uint32_t start_type = 0;
  std::uint32_t error_control = 0;
  std::uint32_t tag = 0;
  std::uint32_t state = 0;
  std::uint32_t controls_accepted = 0;
  std::uint32_t exit_code = 0;
  std::uint32_t service_exit_code = 0;
  std::uint32_t checkpoint = 0;
  std::uint32_t wait_hint = 0;
  std::uint32_t pid = 0;
  bool marked_for_delete = false;
};

std::vector<ServiceSnapshot> ListServices();
std::optional<ServiceSnapshot> FindService(std::wstring_view name);

// Kills every live service process of the current machine root and waits until it is gone;
// their services read as STOPPED. For test teardown.
void KillServiceProcesses();

}  // namespace winsim::scm
