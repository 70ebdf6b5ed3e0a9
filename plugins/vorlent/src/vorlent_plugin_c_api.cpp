#include "vorlent_plugin/vorlent_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include "vorlent_plugin.h"

void VorlentPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  vorlent::VorlentPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
