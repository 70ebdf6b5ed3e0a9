// A method of the "vpn" channel (picked by the first byte) with the rest as its arguments value
// in the standard codec (none when the bytes do not decode). Every call must be answered once,
// and a text must reach the bridge as exactly its bytes and their count.
#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvane_srv/orvane_srv_dll.h"
#include "stop_worker.h"
#include "tunvel_plugin.h"

namespace {

using flutter::EncodableValue;

// The text the current call carries, if a String; what the fake bridge then expects.
const std::string* g_expected_text = nullptr;
int g_bridge_calls = 0;

int TextCall(const char* text, int length, int* ec) {
  ++g_bridge_calls;
  if (g_expected_text == nullptr || ec == nullptr || *ec != 0 ||
      length != static_cast<int>(g_expected_text->size()) ||
      (length > 0 && std::memcmp(text, g_expected_text->data(), g_expected_text->size()) != 0))
    __builtin_trap();
  *ec = length % 2000;
  return 0;
}

// onInit and onDestroy are left out: they read no arguments and talk to the service manager.
const char* const kMethods[] = {
    "getPlatformVersion", "startVpn",      "stopVpn",  "reloadVpn", "pingNodes",
    "setUserId",          "queryGamePath", "openGame", "StartVpn",  "startVpn ",
};

}  // namespace

extern "C" {
int RegisterCb(int, void*) { return 0; }
int UiRpcInit(void) { return 0; }
int UiRpcStop(void) { return 0; }
int StartVpn(const char* text, int length, int* ec) { return TextCall(text, length, ec); }
int ReloadVpn(const char* text, int length, int* ec) { return TextCall(text, length, ec); }
int PingVpnNodes(const char* text, int length, int* ec) { return TextCall(text, length, ec); }
int StopVpn(int* ec) {
  *ec = 0;
  return 0;
}
int UniversalMessage(int type, const char* text, int length, int* ec) {
  if (type != 1) __builtin_trap();
  return TextCall(text, length, ec);
}
}

namespace vpn {
bool StartDetachedThread(std::function<void()> body) {
  body();
  return true;
}
}  // namespace vpn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
  std::unique_ptr<EncodableValue> arguments =
      flutter::StandardMessageCodec::GetInstance().DecodeMessage(data + 1, size - 1);
  // A copy: the call owns the arguments and goes at the end of the dispatch.
  std::optional<std::string> text;
  if (arguments)
    if (const auto* string = std::get_if<std::string>(arguments.get())) text = *string;
  g_expected_text = text ? &*text : nullptr;
  g_bridge_calls = 0;

  vpn::TunvelPlugin plugin;
  int answers = 0;
  std::unique_ptr<EncodableValue> answer;
  plugin.HandleMethodCall(
      flutter::MethodCall<EncodableValue>(method, std::move(arguments)),
      std::make_unique<flutter::MethodResultFunctions<EncodableValue>>(
          [&](const EncodableValue* value) {
            ++answers;
            if (value != nullptr) answer = std::make_unique<EncodableValue>(*value);
          },
          [&](const std::string&, const std::string&, const EncodableValue*) { ++answers; },
          [&] { ++answers; }));
  if (answers != 1) __builtin_trap();
  // Only a String argument reaches the bridge, and startVpn/reloadVpn answer what it wrote.
  if (g_bridge_calls > 0 && g_expected_text == nullptr) __builtin_trap();
  if ((method == "startVpn" || method == "reloadVpn") && g_expected_text != nullptr &&
      (!answer || *answer != EncodableValue(static_cast<int>(g_expected_text->size() % 2000))))
    __builtin_trap();
  return 0;
}
