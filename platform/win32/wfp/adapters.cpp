// GetAdaptersAddresses over the machine's network document, with the documented buffer
// protocol: the whole linked list lives in the caller's one buffer.
#include <arpa/inet.h>

#include <cstring>

#include "inject.h"
#include "win/sim/iphlp.h"
#include "winsim/network.h"

namespace {

using winsim::network::Adapter;
using winsim::network::IpAddress;

constexpr ULONG kIpv4Enabled = 0x0080;  // IP_ADAPTER_IPV4_ENABLED
constexpr ULONG kIpv6Enabled = 0x0100;  // IP_ADAPTER_IPV6_ENABLED

// Places pieces one after another in the caller's buffer; with no buffer it only measures.
class Carver {
 public:
  explicit Carver(std::byte* base) : base_(base) {}
  template <class T>
  T* Take(std::size_t count = 1) {
    used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
    T* p = base_ != nullptr ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    used_ += sizeof(T) * count;
    return p;
  }
  std::size_t used() const { return used_; }

 private:
  std::byte* base_;
  std::size_t used_ = 0;
};

PWCHAR PutText(Carver& c, const std::wstring& text) {
  WCHAR* p = c.Take<WCHAR>(text.size() + 1);
  if (p != nullptr) std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return p;
}

// A socket address for the text; the text was checked when the adapter was added.
SOCKET_ADDRESS PutAddress(Carver& c, const std::string& text, bool v6) {
  SOCKET_ADDRESS out{};
  if (v6) {
    auto* sa = c.Take<sockaddr_in6>();
    out.iSockaddrLength = sizeof(sockaddr_in6);
    if (sa != nullptr) {
      sa->sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, text.c_str(), &sa->sin6_addr);
    }
    out.lpSockaddr = reinterpret_cast<LPSOCKADDR>(sa);
  } else {
    auto* sa = c.Take<sockaddr_in>();
    out.iSockaddrLength = sizeof(sockaddr_in);
    if (sa != nullptr) {
      sa->sin_family = AF_INET;
      ::inet_pton(AF_INET, text.c_str(), &sa->sin_addr);
    }
    out.lpSockaddr = reinterpret_cast<LPSOCKADDR>(sa);
  }
  return out;
}

bool Wanted(const Adapter& a, ULONG family) {
  if (family == AF_INET) return !a.ipv4.empty();
  if (family == AF_INET6) return !a.ipv6.empty();
  return true;
}

void PutAdapter(Carver& c, const Adapter& a, ULONG family, ULONG flags, IP_ADAPTER_ADDRESSES* out) {
  if (out != nullptr) {
    std::memset(out, 0, sizeof *out);
    out->Length = sizeof(IP_ADAPTER_ADDRESSES);
    out->IfIndex = a.ipv4.empty() ? 0 : a.index;
    out->Ipv6IfIndex = a.ipv6.empty() ? 0 : a.index;
    const std::vector<std::uint8_t> mac = winsim::network::PhysicalAddress(a);
    out->PhysicalAddressLength = static_cast<ULONG>(mac.size());
    if (!mac.empty()) std::memcpy(out->PhysicalAddress, mac.data(), mac.size());
    out->Flags = (a.ipv4.empty() ? 0 : kIpv4Enabled) | (a.ipv6.empty() ? 0 : kIpv6Enabled);
    out->Mtu = a.mtu;
    out->IfType = a.type;
    out->OperStatus = static_cast<IF_OPER_STATUS>(a.oper_status);
    out->Ipv4Metric = a.metric;
    out->Ipv6Metric = a.metric;
    out->Luid.Value = a.luid;
    out->TransmitLinkSpeed = 1000000000;
    out->ReceiveLinkSpeed = 1000000000;
    out->ConnectionType = NET_IF_CONNECTION_DEDICATED;
    out->TunnelType = TUNNEL_TYPE_NONE;
  }
  char* name = c.Take<char>(a.name.size() + 1);
  if (name != nullptr) std::memcpy(name, a.name.c_str(), a.name.size() + 1);
  PWCHAR suffix = PutText(c, L"");
  PWCHAR description = PutText(c, a.description);
  PWCHAR friendly =
      PutText(c, (flags & GAA_FLAG_SKIP_FRIENDLY_NAME) ? std::wstring() : a.friendly_name);
  if (out != nullptr) {
    out->AdapterName = name;
    out->DnsSuffix = suffix;
    out->Description = description;
    out->FriendlyName = friendly;
  }

  if (!(flags & GAA_FLAG_SKIP_UNICAST)) {
    IP_ADAPTER_UNICAST_ADDRESS* prev = nullptr;
    auto add = [&](const IpAddress& ip, bool v6) {
      auto* u = c.Take<IP_ADAPTER_UNICAST_ADDRESS>();
      SOCKET_ADDRESS sa = PutAddress(c, ip.address, v6);
      if (u == nullptr) return;
      std::memset(u, 0, sizeof *u);
      u->Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
      u->Address = sa;
      u->PrefixOrigin = IpPrefixOriginManual;
      u->SuffixOrigin = IpSuffixOriginManual;
      u->DadState = IpDadStatePreferred;
      u->ValidLifetime = 0xFFFFFFFF;
      u->PreferredLifetime = 0xFFFFFFFF;
      u->LeaseLifetime = 0xFFFFFFFF;
      u->OnLinkPrefixLength = ip.prefix_length;
      (prev != nullptr ? prev->Next : out->FirstUnicastAddress) = u;
      prev = u;
    };
    if (family != AF_INET6) {
      for (const IpAddress& ip : a.ipv4) add(ip, false);
    }
    if (family != AF_INET) {
      for (const IpAddress& ip : a.ipv6) add(ip, true);
    }
  }

  if (flags & GAA_FLAG_INCLUDE_GATEWAYS) {
    IP_ADAPTER_GATEWAY_ADDRESS* prev = nullptr;
    auto add = [&](const std::string& gateway, bool v6) {
      auto* g = c.Take<IP_ADAPTER_GATEWAY_ADDRESS>();
      SOCKET_ADDRESS sa = PutAddress(c, gateway, v6);
      if (g == nullptr) return;
      std::memset(g, 0, sizeof *g);
      g->Length = sizeof(IP_ADAPTER_GATEWAY_ADDRESS);
      g->Address = sa;
      (prev != nullptr ? prev->Next : out->FirstGatewayAddress) = g;
      prev = g;
    };
    if (family != AF_INET6 && !a.gateway_v4.empty() && !a.ipv4.empty()) add(a.gateway_v4, false);
    if (family != AF_INET && !a.gateway_v6.empty() && !a.ipv6.empty()) add(a.gateway_v6, true);
  }
}

// Lays the list out (or only measures it when base is null); returns the bytes it needs.
std::size_t Layout(const std::vector<Adapter>& adapters, ULONG family, ULONG flags,
                   std::byte* base) {
  Carver c(base);
  IP_ADAPTER_ADDRESSES* prev = nullptr;
  for (const Adapter& a : adapters) {
    auto* entry = c.Take<IP_ADAPTER_ADDRESSES>();
    PutAdapter(c, a, family, flags, entry);
    if (prev != nullptr) prev->Next = entry;
    prev = entry;
  }
  return c.used();
}

}  // namespace

ULONG WINAPI GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved,
                                  PIP_ADAPTER_ADDRESSES AdapterAddresses, PULONG SizePointer) {
  if (auto injected = winsim::wfp::TakeInjectedResult("GetAdaptersAddresses")) return *injected;
  if (SizePointer == nullptr || Reserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (Family != AF_UNSPEC && Family != AF_INET && Family != AF_INET6) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<Adapter> adapters;
  for (Adapter& a : winsim::network::ListAdapters()) {
    if (Wanted(a, Family)) adapters.push_back(std::move(a));
  }
  if (adapters.empty()) return ERROR_NO_DATA;
  const std::size_t needed = Layout(adapters, Family, Flags, nullptr);
  if (AdapterAddresses == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    winsim::network::RunChangeAfterSizeAnswer("GetAdaptersAddresses");
    return ERROR_BUFFER_OVERFLOW;
  }
  Layout(adapters, Family, Flags, reinterpret_cast<std::byte*>(AdapterAddresses));
  return ERROR_SUCCESS;
}
