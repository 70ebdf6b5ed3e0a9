// The filter builders: each makes its conditions, then hands over to AddFilter.
#include <memory>
#include <string>
#include <vector>

#include "sievra/sievra.h"

#include "add_filter.h"
#include "address_text.h"
#include "debug_trace.h"
#include "network_interfaces.h"

namespace {

using sievra::TraceText;
using sievra::condition::Condition;
using sievra::matcher::Matcher;
namespace value = sievra::value;

const Matcher kEqual(FWP_MATCH_EQUAL);
const Matcher kNotEqual(FWP_MATCH_NOT_EQUAL);
const Matcher kFlagsAllSet(FWP_MATCH_FLAGS_ALL_SET);

constexpr UINT8 kTcp = 6;
constexpr UINT8 kUdp = 17;

value::ApplicationId ResolveApplicationId(const wchar_t* appPath) {
  return value::ApplicationId(appPath != nullptr ? std::wstring(appPath) : std::wstring());
}

std::vector<Condition> PortConditions(UINT8 protocol, UINT16 port) {
  return {
      Condition(kEqual, FWPM_CONDITION_IP_PROTOCOL, std::make_shared<value::TcpProtocol>(protocol)),
      Condition(kEqual, FWPM_CONDITION_IP_REMOTE_PORT, std::make_shared<value::Port>(port))};
}

}  // namespace

extern "C" {

DWORD SievraCreateLayerFilter(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                              const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action,
                              UINT32 weight, const GUID* calloutKey, const GUID* providerContextKey,
                              BOOL persistent, GUID* key) {
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           calloutKey, providerContextKey, {}, persistent, key);
}

DWORD SievraCreateRemoteIPv4Filter(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                                   const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action,
                                   UINT32 weight, const GUID* calloutKey,
                                   const GUID* providerContextKey, const char* ip, BOOL persistent,
                                   GUID* key) {
  auto address = sievra::ParseIpAddressV4(ip);
  sievra::DebugTrace("SievraCreateRemoteIPv4Filter",
                     "%s; %s, ip: %s, action: %d, layer %d, weight %d\n",
                     TraceText(display->name).c_str(), TraceText(display->description).c_str(), ip,
                     static_cast<int>(action), static_cast<int>(layer), static_cast<int>(weight));
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           calloutKey, providerContextKey,
                           {Condition(kEqual, FWPM_CONDITION_IP_REMOTE_ADDRESS, address)},
                           persistent, key);
}

DWORD SievraCreateAppFilter(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                            const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action,
                            UINT32 weight, const GUID* calloutKey, const GUID* providerContextKey,
                            const wchar_t* appPath, BOOL persistent, GUID* key) {
  const Condition application(kEqual, ResolveApplicationId(appPath));
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           calloutKey, providerContextKey, {application}, persistent, key);
}

DWORD SievraCreateRemoteTCPPortFilter(HANDLE engine, const GUID* providerKey,
                                      const GUID* subLayerKey, const FWPM_DISPLAY_DATA0* display,
                                      UINT32 layer, UINT32 action, UINT32 weight, UINT16 port,
                                      BOOL persistent, GUID* key) {
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           nullptr, nullptr, PortConditions(kTcp, port), persistent, key);
}

DWORD SievraCreateRemoteUDPPortFilter(HANDLE engine, const GUID* providerKey,
                                      const GUID* subLayerKey, const FWPM_DISPLAY_DATA0* display,
                                      UINT32 layer, UINT32 action, UINT32 weight, UINT16 port,
                                      BOOL persistent, GUID* key) {
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           nullptr, nullptr, PortConditions(kUdp, port), persistent, key);
}

DWORD SievraCreateRemoteNetworkIPv4Filter(HANDLE engine, const GUID* providerKey,
                                          const GUID* subLayerKey,
                                          const FWPM_DISPLAY_DATA0* display, UINT32 layer,
                                          UINT32 action, UINT32 weight, const GUID* calloutKey,
                                          const GUID* providerContextKey, const Ipv4Network* net,
                                          BOOL persistent, GUID* key) {
  sievra::DebugTrace("SievraCreateRemoteNetworkIPv4Filter",
                     "%s, %s, layer: %d, action %d, weight %d, ip %s, mask %s\n",
                     TraceText(display->name).c_str(), TraceText(display->description).c_str(),
                     static_cast<int>(layer), static_cast<int>(action), static_cast<int>(weight),
                     net->address != nullptr ? net->address : "(null)",
                     net->mask != nullptr ? net->mask : "(null)");
  auto network = sievra::ParseIpNetworkAddressV4(net->address, net->mask);
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           calloutKey, providerContextKey,
                           {Condition(kEqual, FWPM_CONDITION_IP_REMOTE_ADDRESS, network)},
                           persistent, key);
}

DWORD SievraCreateNetInterfaceFilter(HANDLE engine, const GUID* providerKey,
                                     const GUID* subLayerKey, const FWPM_DISPLAY_DATA0* display,
                                     UINT32 layer, UINT32 action, UINT32 weight, UINT32 ifIndex,
                                     BOOL persistent, GUID* key) {
  // The colon after "action" is U+FF1A in its GBK bytes, as the trace has always shown it.
  sievra::DebugTrace("SievraCreateNetInterfaceFilter",
                     "%s, %s, layer: %d. action\xA3\xBA %d, weight: %d, index: %d\n",
                     TraceText(display->name).c_str(), TraceText(display->description).c_str(),
                     static_cast<int>(layer), static_cast<int>(action), static_cast<int>(weight),
                     static_cast<int>(ifIndex));
  const auto adapter = sievra::FindInterface(ifIndex);
  if (!adapter) return SIEVRA_E_INTERFACE_NOT_FOUND;
  return sievra::AddFilter(engine, providerKey, subLayerKey, display, layer, action, weight,
                           nullptr, nullptr,
                           {Condition(kEqual, FWPM_CONDITION_IP_LOCAL_INTERFACE,
                                      std::make_shared<value::NetInterfaceId>(adapter->luid))},
                           persistent, key);
}

DWORD SievraCreateLoopbackFilter(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                                 const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action,
                                 UINT32 weight, BOOL persistent, GUID* key) {
  return sievra::AddFilter(
      engine, providerKey, subLayerKey, display, layer, action, weight, nullptr, nullptr,
      {Condition(
          kFlagsAllSet, FWPM_CONDITION_FLAGS,
          std::make_shared<value::Flag>(static_cast<UINT32>(FWP_CONDITION_FLAG_IS_LOOPBACK)))},
      persistent, key);
}

DWORD BlockOutsideDns(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                      const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 action, UINT32 weight,
                      const GUID* calloutKey, UINT32 ifIndex, BOOL persistent, GUID* key) {
  sievra::DebugTrace("BlockOutsideDns", "%s,%s, index: %d, layer: %d, action: %d, weight: %d\n",
                     TraceText(display->name).c_str(), TraceText(display->description).c_str(),
                     static_cast<int>(ifIndex), static_cast<int>(layer), static_cast<int>(action),
                     static_cast<int>(weight));
  const auto adapter = sievra::FindInterface(ifIndex);
  if (!adapter) return SIEVRA_E_INTERFACE_NOT_FOUND;
  return sievra::AddFilter(
      engine, providerKey, subLayerKey, display, layer, action, weight, calloutKey, nullptr,
      {Condition(kNotEqual, FWPM_CONDITION_INTERFACE_INDEX,
                 std::make_shared<value::NetInterfaceIndex>(adapter->ifIndex))},
      persistent, key);
}

DWORD BlockOutsideOpenVpn(HANDLE engine, const GUID* providerKey, const GUID* subLayerKey,
                          const FWPM_DISPLAY_DATA0* display, UINT32 layer, UINT32 weight,
                          const wchar_t* appPath, const char* serverIp, BOOL persistent,
                          GUID* key) {
  constexpr UINT32 kBlock = 0;
  sievra::DebugTrace("BlockOutsideOpenVpn",
                     "%s, %s, layer: %d, weight: %d, openvpnpath: %s, server ip: %s\n",
                     TraceText(display->name).c_str(), TraceText(display->description).c_str(),
                     static_cast<int>(layer), static_cast<int>(weight), TraceText(appPath).c_str(),
                     serverIp != nullptr ? serverIp : "(null)");
  const Condition application(kNotEqual, ResolveApplicationId(appPath));
  auto server = sievra::ParseIpAddressV4(serverIp);
  return sievra::AddFilter(
      engine, providerKey, subLayerKey, display, layer, kBlock, weight, nullptr, nullptr,
      {Condition(kEqual, FWPM_CONDITION_IP_REMOTE_ADDRESS, server), application}, persistent, key);
}

}  // extern "C"
