#include "tunvel_plugin/tunvel_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include "tunvel_plugin.h"

void TunvelPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  vpn::TunvelPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
