// GetIfTable over the machine's network document, with the documented size protocol.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "inject.h"
#include "win/sim/if_table.h"
#include "winsim/network.h"

namespace {

using winsim::network::Adapter;

DWORD OperStatus(std::uint32_t if_oper_status) {
  switch (if_oper_status) {
    case 1:  // IfOperStatusUp
      return IF_OPER_STATUS_OPERATIONAL;
    case 2:  // IfOperStatusDown
      return IF_OPER_STATUS_DISCONNECTED;
    default:
      return IF_OPER_STATUS_NON_OPERATIONAL;
  }
}

void FillRow(const Adapter& a, MIB_IFROW* row) {
  std::memset(row, 0, sizeof *row);
  const std::wstring name = L"\\DEVICE\\TCPIP_" + std::wstring(a.name.begin(), a.name.end());
  for (std::size_t i = 0; i < name.size() && i + 1 < MAX_INTERFACE_NAME_LEN; ++i) {
    row->wszName[i] = static_cast<WCHAR>(name[i]);
  }
  row->dwIndex = a.index;
  row->dwType = a.type;
  row->dwMtu = a.mtu;
  row->dwSpeed = 1000000000;
  const std::vector<std::uint8_t> mac = winsim::network::PhysicalAddress(a);
  row->dwPhysAddrLen = static_cast<DWORD>(mac.size());
  if (!mac.empty()) std::memcpy(row->bPhysAddr, mac.data(), mac.size());
  row->dwAdminStatus = 1;
  row->dwOperStatus = OperStatus(a.oper_status);
  row->dwInOctets = a.in_octets;
  row->dwOutOctets = a.out_octets;
  // The description is ANSI text in the row.
  std::size_t length = 0;
  for (wchar_t c : a.description) {
    if (length + 1 >= MAXLEN_IFDESCR) break;
    row->bDescr[length++] = static_cast<BYTE>(c < 0x80 ? c : '?');
  }
  row->dwDescrLen = static_cast<DWORD>(length + 1);
}

}  // namespace

DWORD WINAPI GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder) {
  if (auto injected = winsim::wfp::TakeInjectedResult("GetIfTable")) return *injected;
  if (pdwSize == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> adapters = winsim::network::ListAdapters();
  if (bOrder) {
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const Adapter& l, const Adapter& r) { return l.index < r.index; });
  }
  const std::size_t needed = std::max(
      sizeof(MIB_IFTABLE), offsetof(MIB_IFTABLE, table) + adapters.size() * sizeof(MIB_IFROW));
  if (pIfTable == nullptr || *pdwSize < needed) {
    *pdwSize = static_cast<ULONG>(needed);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  pIfTable->dwNumEntries = static_cast<DWORD>(adapters.size());
  for (std::size_t i = 0; i < adapters.size(); ++i) FillRow(adapters[i], &pIfTable->table[i]);
  return NO_ERROR;
}
