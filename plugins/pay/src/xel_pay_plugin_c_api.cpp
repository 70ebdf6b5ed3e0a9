#include "xel_pay_plugin/xel_pay_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include "xel_pay_plugin.h"

void XelPayPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  xel_pay::XelPayPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar));
}
