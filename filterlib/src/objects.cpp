// Providers, provider contexts, callouts and sublayers: create and delete by key.
#include "sievra/sievra.h"

#include "debug_trace.h"
#include "layers.h"
#include "object_key.h"

namespace {

// WFP structures hold non-const pointers to keys they only read.
GUID* Writable(const GUID* key) { return const_cast<GUID*>(key); }

// Little endian, reading only the bytes the caller gave.
UINT32 LeadingWord(const UINT8* data, UINT32 size) {
  UINT32 word = 0;
  for (UINT32 i = 0; data != nullptr && i < size && i < 4; ++i) {
    word |= static_cast<UINT32>(data[i]) << (8 * i);
  }
  return word;
}

}  // namespace

extern "C" {

DWORD SievraCreateProvider(HANDLE engine, const FWPM_DISPLAY_DATA0* display, BOOL persistent,
                           GUID* key) {
  GUID providerKey = sievra::TakeKey(*key);
  FWPM_PROVIDER0 provider{};
  provider.providerKey = providerKey;
  provider.displayData = *display;
  provider.flags = persistent ? FWPM_PROVIDER_FLAG_PERSISTENT : 0;
  const DWORD result = FwpmProviderAdd0(engine, &provider, nullptr);
  if (result == ERROR_SUCCESS) *key = providerKey;
  return result;
}

DWORD SievraDestroyProvider(HANDLE engine, const GUID* key) {
  const DWORD result = FwpmProviderDeleteByKey0(engine, key);
  return result == static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND) ? ERROR_SUCCESS : result;
}

DWORD SievraCreateProviderContext(HANDLE engine, const FWPM_DISPLAY_DATA0* display,
                                  const GUID* providerKey, UINT32 size, const UINT8* data,
                                  BOOL persistent, GUID* key) {
  sievra::DebugTrace("SievraCreateProviderContext", "%s, %s, 0x%x\n",
                     sievra::TraceText(display->name).c_str(),
                     sievra::TraceText(display->description).c_str(),
                     static_cast<unsigned>(LeadingWord(data, size)));
  GUID contextKey = sievra::TakeKey(*key);
  FWP_BYTE_BLOB blob{};
  blob.size = size;
  blob.data = const_cast<UINT8*>(data);
  FWPM_PROVIDER_CONTEXT1 context{};
  context.providerContextKey = contextKey;
  context.displayData = *display;
  context.flags = persistent ? FWPM_PROVIDER_CONTEXT_FLAG_PERSISTENT : 0;
  context.providerKey = Writable(providerKey);
  context.type = FWPM_GENERAL_CONTEXT;
  context.dataBuffer = &blob;
  const DWORD result = FwpmProviderContextAdd1(engine, &context, nullptr, nullptr);
  if (result == ERROR_SUCCESS) *key = contextKey;
  return result;
}

DWORD SievraDestroyProviderContext(HANDLE engine, const GUID* key) {
  return FwpmProviderContextDeleteByKey0(engine, key);
}

DWORD SievraCreateCallout(HANDLE engine, const FWPM_DISPLAY_DATA0* display, const GUID* providerKey,
                          UINT32 layer, BOOL persistent, GUID* key) {
  const GUID& layerKey = sievra::GetLayerKey(layer);
  GUID calloutKey = sievra::TakeKey(*key);
  FWPM_CALLOUT0 callout{};
  callout.calloutKey = calloutKey;
  callout.displayData = *display;
  callout.flags = FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT;
  if (persistent) callout.flags |= FWPM_CALLOUT_FLAG_PERSISTENT;
  callout.providerKey = Writable(providerKey);
  callout.applicableLayer = layerKey;
  const DWORD result = FwpmCalloutAdd0(engine, &callout, nullptr, nullptr);
  if (result == ERROR_SUCCESS) *key = calloutKey;
  return result;
}

DWORD SievraDestroyCallout(HANDLE engine, const GUID* key) {
  return FwpmCalloutDeleteByKey0(engine, key);
}

DWORD SievraCreateSublayer(HANDLE engine, const GUID* providerKey,
                           const FWPM_DISPLAY_DATA0* display, UINT16 weight, BOOL persistent,
                           GUID* key) {
  GUID subLayerKey = sievra::TakeKey(*key);
  FWPM_SUBLAYER0 subLayer{};
  subLayer.subLayerKey = subLayerKey;
  subLayer.displayData = *display;
  subLayer.flags = persistent ? FWPM_SUBLAYER_FLAG_PERSISTENT : 0;
  subLayer.providerKey = Writable(providerKey);
  subLayer.weight = weight;
  const DWORD result = FwpmSubLayerAdd0(engine, &subLayer, nullptr);
  if (result == ERROR_SUCCESS) *key = subLayerKey;
  return result;
}

DWORD SievraDestroySublayer(HANDLE engine, const GUID* key) {
  const DWORD result = FwpmSubLayerDeleteByKey0(engine, key);
  return result == static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND) ? ERROR_SUCCESS : result;
}

DWORD SievraDestroyFilter(HANDLE engine, const GUID* key) {
  return FwpmFilterDeleteByKey0(engine, key);
}

}  // extern "C"
