#include "xel_windows_traymgr_plugin/xel_windows_traymgr_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include "xel_windows_traymgr_plugin.h"

void XelWindowsTraymgrPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  xel_windows_traymgr::XelWindowsTraymgrPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
