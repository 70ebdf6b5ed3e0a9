// Security of files: the named-object functions over file modes (see file_security.h), and the
// readers of binary security descriptors, ACLs, ACEs and SIDs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "file_security.h"
#include "native_path.h"
#include "win/aclapi.h"

namespace sec = winsim::sec;
using winsim::files::ErrorFromErrno;
using winsim::files::Fail;
using winsim::files::ExistingHostPath;

namespace {

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Where a part lies inside a self-relative descriptor, or null when it is absent.
void* PartAt(void* descriptor, std::size_t header_offset) {
  auto* base = static_cast<std::uint8_t*>(descriptor);
  const std::uint32_t at = Get32(base + header_offset);
  return at == 0 ? nullptr : base + at;
}

}  // namespace

WINSIM_API DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                                              PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                              PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT || ppSecurityDescriptor == nullptr)
    return ERROR_INVALID_PARAMETER;
  *ppSecurityDescriptor = nullptr;
  if ((SecurityInfo & SACL_SECURITY_INFORMATION) != 0) return ERROR_PRIVILEGE_NOT_HELD;
  DWORD error = 0;
  const std::optional<std::string> found = ExistingHostPath(pObjectName, &error);
  if (!found) return error;
  const std::string& path = *found;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno, path);

  const sec::SecurityDescriptor full = winsim::files::DescriptorForStat(info);
  sec::SecurityDescriptor part;
  if ((SecurityInfo & OWNER_SECURITY_INFORMATION) != 0) part.owner = full.owner;
  if ((SecurityInfo & GROUP_SECURITY_INFORMATION) != 0) part.group = full.group;
  if ((SecurityInfo & DACL_SECURITY_INFORMATION) != 0) {
    part.dacl = full.dacl;
    part.control = full.control;
  }
  const std::vector<std::uint8_t> bytes = sec::ToSelfRelative(part);
  void* copy = std::malloc(bytes.size());  // LocalAlloc memory is heap memory here
  if (copy == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(copy, bytes.data(), bytes.size());
  if (ppsidOwner != nullptr) *ppsidOwner = PartAt(copy, 4);
  if (ppsidGroup != nullptr) *ppsidGroup = PartAt(copy, 8);
  if (ppSacl != nullptr) *ppSacl = nullptr;
  if (ppDacl != nullptr) *ppDacl = static_cast<PACL>(PartAt(copy, 16));
  *ppSecurityDescriptor = copy;
  return ERROR_SUCCESS;
}

WINSIM_API DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID psidOwner,
                                              PSID psidGroup, PACL pDacl, PACL pSacl) {
  (void)psidOwner;
  (void)psidGroup;
  (void)pSacl;
  if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  if ((SecurityInfo &
       (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION)) != 0)
    return ERROR_NOT_SUPPORTED;
  if ((SecurityInfo & DACL_SECURITY_INFORMATION) == 0) return ERROR_INVALID_PARAMETER;
  std::optional<sec::Acl> dacl;  // a NULL DACL stays absent: no restriction
  if (pDacl != nullptr) {
    dacl = sec::AclFromBinary(pDacl);
    if (!dacl) return ERROR_INVALID_ACL;
  }
  DWORD error = 0;
  const std::optional<std::string> found = ExistingHostPath(pObjectName, &error);
  if (!found) return error;
  const std::string& path = *found;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno, path);
  const mode_t mode = winsim::files::ModeForDacl(dacl, S_ISDIR(info.st_mode));
  if (::chmod(path.c_str(), mode) != 0) return ErrorFromErrno(errno, path);
  return ERROR_SUCCESS;
}

WINSIM_API BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor,
                                                 LPBOOL lpbDaclPresent, PACL* pDacl,
                                                 LPBOOL lpbDaclDefaulted) {
  if (pSecurityDescriptor == nullptr || lpbDaclPresent == nullptr || pDacl == nullptr ||
      lpbDaclDefaulted == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const auto* base = static_cast<const std::uint8_t*>(pSecurityDescriptor);
  const std::uint16_t control = Get16(base + 2);
  // Only self-relative descriptors exist on this machine.
  if (base[0] != 1 || (control & SE_SELF_RELATIVE) == 0) return Fail(ERROR_INVALID_SECURITY_DESCR);
  *lpbDaclPresent = (control & SE_DACL_PRESENT) != 0;
  *pDacl = *lpbDaclPresent ? static_cast<PACL>(PartAt(pSecurityDescriptor, 16)) : nullptr;
  *lpbDaclDefaulted = (control & 0x0008) != 0;  // SE_DACL_DEFAULTED
  return TRUE;
}

WINSIM_API BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation,
                                         DWORD nAclInformationLength,
                                         ACL_INFORMATION_CLASS dwAclInformationClass) {
  if (pAcl == nullptr || pAclInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (dwAclInformationClass == AclRevisionInformation) {
    if (nAclInformationLength < sizeof(ACL_REVISION_INFORMATION))
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    static_cast<ACL_REVISION_INFORMATION*>(pAclInformation)->AclRevision = pAcl->AclRevision;
    return TRUE;
  }
  if (dwAclInformationClass != AclSizeInformation) return Fail(ERROR_INVALID_PARAMETER);
  if (nAclInformationLength < sizeof(ACL_SIZE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const auto* base = reinterpret_cast<const std::uint8_t*>(pAcl);
  DWORD used = sizeof(ACL);
  for (WORD i = 0; i < pAcl->AceCount; ++i) {
    if (used + sizeof(ACE_HEADER) > pAcl->AclSize) return Fail(ERROR_INVALID_ACL);
    used += Get16(base + used + 2);
  }
  if (used > pAcl->AclSize) return Fail(ERROR_INVALID_ACL);
  auto* out = static_cast<ACL_SIZE_INFORMATION*>(pAclInformation);
  out->AceCount = pAcl->AceCount;
  out->AclBytesInUse = used;
  out->AclBytesFree = pAcl->AclSize - used;
  return TRUE;
}

WINSIM_API BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  if (pAcl == nullptr || pAce == nullptr || dwAceIndex >= pAcl->AceCount)
    return Fail(ERROR_INVALID_PARAMETER);
  auto* base = reinterpret_cast<std::uint8_t*>(pAcl);
  std::size_t at = sizeof(ACL);
  for (DWORD i = 0;; ++i) {
    if (at + sizeof(ACE_HEADER) > pAcl->AclSize) return Fail(ERROR_INVALID_ACL);
    const std::uint16_t size = Get16(base + at + 2);
    if (size < sizeof(ACE_HEADER) || at + size > pAcl->AclSize) return Fail(ERROR_INVALID_ACL);
    if (i == dwAceIndex) break;
    at += size;
  }
  *pAce = base + at;
  return TRUE;
}

WINSIM_API BOOL WINAPI IsWellKnownSid(PSID pSid, WELL_KNOWN_SID_TYPE WellKnownSidType) {
  const std::optional<sec::Sid> sid = sec::SidFromBinary(pSid);
  if (!sid) return FALSE;
  const char* text = nullptr;
  switch (WellKnownSidType) {
    case WinNullSid:
      text = "S-1-0-0";
      break;
    case WinWorldSid:
      text = "S-1-1-0";
      break;
    case WinCreatorOwnerSid:
      text = "S-1-3-0";
      break;
    case WinInteractiveSid:
      text = "S-1-5-4";
      break;
    case WinServiceSid:
      text = "S-1-5-6";
      break;
    case WinAuthenticatedUserSid:
      text = "S-1-5-11";
      break;
    case WinLocalSystemSid:
      text = "S-1-5-18";
      break;
    case WinBuiltinAdministratorsSid:
      text = "S-1-5-32-544";
      break;
    case WinBuiltinUsersSid:
      text = "S-1-5-32-545";
      break;
  }
  return text != nullptr && sec::SidToString(*sid) == text;
}
