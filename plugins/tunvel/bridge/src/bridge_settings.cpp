#include "bridge_settings.h"

#include <iostream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "files/path.h"
#include "win/windows.h"

namespace orvane_srv {
namespace {

// The folder of this library, found from the address of one of its own functions.
std::wstring LibraryFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&LibraryFolder), &self))
    return {};
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(self, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return common::path::Parent(std::wstring_view(buffer.data(), length));
}

BridgePorts ReadPorts() {
  BridgePorts ports{common::config::kDefaultServicePort, common::config::kDefaultUiChannelPort};
  const std::wstring folder = LibraryFolder();
  if (folder.empty()) return ports;
  std::wstring path;
  if (common::config::GetConfigFilePath(path, common::path::Join(folder, L"config\\config.json")) !=
      0)
    return ports;
  int port = 0;
  if (common::config::ReadUiChannelPort(path, &port) == 0) ports.ui_port = port;
  // The service's reader echoes the path on the wide console stream. In a UI process that first
  // wide write would turn stdout wide-oriented and silence its narrow output, so mute it.
  const std::ios_base::iostate wide_state = std::wcout.rdstate();
  std::wcout.setstate(std::ios_base::badbit);
  if (common::config::ReadServicePort(path, &port) == 0) ports.service_port = port;
  std::wcout.clear(wide_state);
  return ports;
}

}  // namespace

const BridgePorts& Ports() {
  static const BridgePorts ports = ReadPorts();
  return ports;
}

std::string LoopbackAddress(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace orvane_srv
