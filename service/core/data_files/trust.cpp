#include "trust.h"

#include "error_text.h"
#include "win/aclapi.h"
#include "win_owners.h"

namespace common::file {
namespace {

// Rights that let an account change what the object holds or who may use it.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool IsTrustedAccount(PSID sid) {
  return sid != nullptr && (IsWellKnownSid(sid, WinLocalSystemSid) ||
                            IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
}

// True when an entry lets an account other than SYSTEM or Administrators write.
bool OthersMayWrite(PACL dacl) {
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation)) return true;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allow = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allow->Mask & kWriteRights) == 0) continue;
    // Other entry layouts (object, callback) are not ours: distrust them when they grant write.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    if (!IsTrustedAccount(const_cast<DWORD*>(&allow->SidStart))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> Distrust(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "cannot be read: " + ErrorText(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::string("is a link");

  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  const DWORD error = GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
      nullptr, &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.receive()));
  if (error != ERROR_SUCCESS) return "security cannot be read: " + ErrorText(error);
  // The owner may always rewrite the access list.
  if (!IsTrustedAccount(owner)) return std::string("is owned by another account");
  // No DACL at all grants everyone everything.
  if (dacl == nullptr || OthersMayWrite(dacl)) return std::string("is writable by others");
  return std::nullopt;
}

}  // namespace common::file
