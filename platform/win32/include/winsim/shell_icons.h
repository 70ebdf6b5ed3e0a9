// Test and winsim access to the simulated shell's notification-area icons, the icons a process
// loaded, and the resources a module carries. Not part of the Windows API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/user.h"

namespace winsim::shell {

struct NotifyIcon {
  std::uint64_t hwnd = 0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callback_message = 0;
  std::string icon;  // what the icon was loaded from: "<module file>#<id>" or the file path
  std::uint32_t version = 0;
};

// The icons the shell shows now, in the order they were added.
std::vector<NotifyIcon> NotifyIcons();
// Every Shell_NotifyIconW call in order: "NIM_ADD id=0 icon=... ok" or "... failed".
std::vector<std::string> NotifyIconLog();
// Explorer restarted: every icon is gone and "TaskbarCreated" is posted to this process's
// top-level windows.
void RestartExplorer();
// The next NIM_ADD fails, as it does at logon before the taskbar exists.
void FailNextAdd();

// What an icon handle of this process was loaded from; empty for an unknown handle.
std::string IconSource(HICON icon);
std::size_t LiveIconCount();

// Resources a module carries, registered by generated code inside the module. `anchor` is any
// address inside the module.
struct Resource {
  int type;  // 14: icon group (RT_GROUP_ICON)
  int id;
  const unsigned char* data;
  std::size_t size;
};
void RegisterModuleResources(const void* anchor, const Resource* resources, std::size_t count);

// The simulated screen: full-screen client area (SM_CXFULLSCREEN, SM_CYFULLSCREEN).
void SetFullScreenArea(int width, int height);
// The monitor's DPI (96 is scale 1.0), as the Flutter embedding's DPI queries report it.
void SetMonitorDpi(unsigned dpi);
unsigned MonitorDpi();

}  // namespace winsim::shell
