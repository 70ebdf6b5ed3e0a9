#include "network_interfaces.h"

#include <stdexcept>

#include "win/iphlp.h"

namespace sievra {

namespace {

// Adapters can appear between the size query and the read; each overflow reports the new size.
constexpr int kReadAttempts = 4;

}  // namespace

std::vector<NetworkInterface> GetNetworkInterfaces() {
  ULONG size = 0;
  GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size);
  // ULONGLONG elements keep the adapter records aligned.
  std::vector<ULONGLONG> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kReadAttempts && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size / sizeof(ULONGLONG) + 1, 0);
    size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
    result = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != ERROR_SUCCESS) throw std::runtime_error("Failed to get network interfaces");

  std::vector<NetworkInterface> interfaces;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    interfaces.push_back(NetworkInterface{adapter->AdapterName ? adapter->AdapterName : "",
                                          adapter->Luid.Value, adapter->IfIndex});
  }
  return interfaces;
}

std::optional<NetworkInterface> FindInterface(UINT32 ifIndex) {
  if (ifIndex == 0) return std::nullopt;
  for (const NetworkInterface& candidate : GetNetworkInterfaces()) {
    if (candidate.ifIndex == ifIndex) return candidate;
  }
  return std::nullopt;
}

}  // namespace sievra
