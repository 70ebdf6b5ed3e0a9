// Service security descriptors and SDDL conversion.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "handles.h"
#include "scm_common.h"
#include "sddl.h"
#include "service_db.h"
#include "text.h"

using namespace winsim::scm;
namespace sec = winsim::sec;

namespace {

constexpr DWORD kAllParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                            DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

// Rights needed to read or write the given parts of a descriptor.
DWORD RightsFor(SECURITY_INFORMATION parts, bool write) {
  DWORD rights = 0;
  if ((parts & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0)
    rights |= write ? WRITE_OWNER : READ_CONTROL;
  if ((parts & DACL_SECURITY_INFORMATION) != 0) rights |= write ? WRITE_DAC : READ_CONTROL;
  if ((parts & SACL_SECURITY_INFORMATION) != 0) rights |= ACCESS_SYSTEM_SECURITY;
  return rights;
}

// LocalAlloc'd memory of this machine is plain heap memory.
void* LocalCopy(const void* data, std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr && size != 0) std::memcpy(p, data, size);
  return p;
}

}  // namespace

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(
    LPCWSTR StringSecurityDescriptor, DWORD StringSDRevision,
    PSECURITY_DESCRIPTOR* SecurityDescriptor, PULONG SecurityDescriptorSize) {
  if (StringSecurityDescriptor == nullptr || SecurityDescriptor == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  if (StringSDRevision != SDDL_REVISION_1) return Fail(ERROR_UNKNOWN_REVISION);
  sec::SecurityDescriptor sd;
  if (std::uint32_t e = sec::ParseSddl(ToUtf8(StringSecurityDescriptor), &sd); e != 0)
    return Fail(e);
  const std::vector<std::uint8_t> bytes = sec::ToSelfRelative(sd);
  void* copy = LocalCopy(bytes.data(), bytes.size());
  if (copy == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *SecurityDescriptor = copy;
  if (SecurityDescriptorSize != nullptr) *SecurityDescriptorSize = static_cast<ULONG>(bytes.size());
  return TRUE;
}

BOOL WINAPI ConvertSecurityDescriptorToStringSecurityDescriptorW(
    PSECURITY_DESCRIPTOR SecurityDescriptor, DWORD RequestedStringSDRevision,
    SECURITY_INFORMATION SecurityInformation, LPWSTR* StringSecurityDescriptor,
    PULONG StringSecurityDescriptorLen) {
  if (SecurityDescriptor == nullptr || StringSecurityDescriptor == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  if (RequestedStringSDRevision != SDDL_REVISION_1) return Fail(ERROR_UNKNOWN_REVISION);
  auto sd = sec::FromSelfRelative(SecurityDescriptor, SIZE_MAX);
  if (!sd) return Fail(ERROR_INVALID_SECURITY_DESCR);
  const std::wstring text = FromUtf8(sec::FormatSddl(*sd, SecurityInformation));
  void* copy = LocalCopy(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  if (copy == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *StringSecurityDescriptor = static_cast<LPWSTR>(copy);
  // The length counts the terminating NUL.
  if (StringSecurityDescriptorLen != nullptr)
    *StringSecurityDescriptorLen = static_cast<ULONG>(text.size() + 1);
  return TRUE;
}

BOOL WINAPI QueryServiceObjectSecurity(SC_HANDLE hService,
                                       SECURITY_INFORMATION dwSecurityInformation,
                                       PSECURITY_DESCRIPTOR lpSecurityDescriptor, DWORD cbBufSize,
                                       LPDWORD pcbBytesNeeded) {
  auto info = LookupHandle(hService);
  if (!info || !info->is_service) return Fail(ERROR_INVALID_HANDLE);
  const DWORD needed_rights = RightsFor(dwSecurityInformation, false);
  if ((info->granted & needed_rights) != needed_rights) return Fail(ERROR_ACCESS_DENIED);
  if (pcbBytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  sec::SecurityDescriptor stored;
  {
    ServiceDatabase db;
    const nlohmann::json* record = db.Find(info->key);
    if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    stored = ServiceDescriptor(*record);
  }
  sec::SecurityDescriptor part;
  if ((dwSecurityInformation & OWNER_SECURITY_INFORMATION) != 0) part.owner = stored.owner;
  if ((dwSecurityInformation & GROUP_SECURITY_INFORMATION) != 0) part.group = stored.group;
  if ((dwSecurityInformation & DACL_SECURITY_INFORMATION) != 0) {
    part.dacl = stored.dacl;
    part.control |= stored.control & sec::kDaclProtected;
  }
  if ((dwSecurityInformation & SACL_SECURITY_INFORMATION) != 0) {
    part.sacl = stored.sacl;
    part.control |= stored.control & sec::kSaclProtected;
  }
  const std::vector<std::uint8_t> bytes = sec::ToSelfRelative(part);
  *pcbBytesNeeded = static_cast<DWORD>(bytes.size());
  if (lpSecurityDescriptor == nullptr || cbBufSize < bytes.size())
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpSecurityDescriptor, bytes.data(), bytes.size());
  return TRUE;
}

BOOL WINAPI SetServiceObjectSecurity(SC_HANDLE hService, SECURITY_INFORMATION dwSecurityInformation,
                                     PSECURITY_DESCRIPTOR lpSecurityDescriptor) {
  auto info = LookupHandle(hService);
  if (!info || !info->is_service) return Fail(ERROR_INVALID_HANDLE);
  if ((dwSecurityInformation & kAllParts) == 0 || lpSecurityDescriptor == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const DWORD needed_rights = RightsFor(dwSecurityInformation, true);
  if ((info->granted & needed_rights) != needed_rights) return Fail(ERROR_ACCESS_DENIED);
  auto given = sec::FromSelfRelative(lpSecurityDescriptor, SIZE_MAX);
  if (!given) return Fail(ERROR_INVALID_PARAMETER);
  if (((dwSecurityInformation & OWNER_SECURITY_INFORMATION) != 0 && !given->owner) ||
      ((dwSecurityInformation & GROUP_SECURITY_INFORMATION) != 0 && !given->group))
    return Fail(ERROR_INVALID_PARAMETER);

  ServiceDatabase db;
  nlohmann::json* record = db.Find(info->key);
  if (record == nullptr) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (record->value("deleted", false)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  sec::SecurityDescriptor sd = ServiceDescriptor(*record);
  if ((dwSecurityInformation & OWNER_SECURITY_INFORMATION) != 0) sd.owner = given->owner;
  if ((dwSecurityInformation & GROUP_SECURITY_INFORMATION) != 0) sd.group = given->group;
  if ((dwSecurityInformation & DACL_SECURITY_INFORMATION) != 0) {
    sd.dacl = given->dacl;
    sd.control = static_cast<std::uint16_t>((sd.control & ~sec::kDaclProtected) |
                                            (given->control & sec::kDaclProtected));
  }
  if ((dwSecurityInformation & SACL_SECURITY_INFORMATION) != 0) {
    sd.sacl = given->sacl;
    sd.control = static_cast<std::uint16_t>((sd.control & ~sec::kSaclProtected) |
                                            (given->control & sec::kSaclProtected));
  }
  (*record)["sddl"] = sec::FormatSddl(sd, kAllParts);
  db.Save();
  return TRUE;
}
