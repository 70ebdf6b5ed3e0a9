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

// Fills in what the entries grant to accounts other than SYSTEM and Administrators.
void ReadGrants(PACL dacl, Standing& standing) {
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation)) {
    standing.others_may_write = standing.others_have_access = true;
    return;
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      standing.others_may_write = standing.others_have_access = true;
      return;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allow = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allow->Mask == 0) continue;
    // Other entry layouts (object, callback) are not ours: count them as another account's.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        IsTrustedAccount(const_cast<DWORD*>(&allow->SidStart)))
      continue;
    standing.others_have_access = true;
    if ((allow->Mask & kWriteRights) != 0) standing.others_may_write = true;
  }
}

}  // namespace

Standing Examine(const std::wstring& path) {
  Standing standing;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    standing.refusal = "cannot be read: " + ErrorText(GetLastError());
    return standing;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    standing.refusal = "is a link";
    return standing;
  }

  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
  const DWORD error = GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
      nullptr, &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.receive()));
  if (error != ERROR_SUCCESS) {
    standing.refusal = "security cannot be read: " + ErrorText(error);
    return standing;
  }
  // The owner may always rewrite the access list, so no repair of ours would hold.
  if (!IsTrustedAccount(owner)) {
    standing.refusal = "is owned by another account";
    return standing;
  }
  if (dacl == nullptr) {
    // No DACL at all grants everyone everything.
    standing.others_may_write = standing.others_have_access = true;
  } else {
    ReadGrants(dacl, standing);
  }
  return standing;
}

std::optional<std::string> Distrust(const std::wstring& path) {
  Standing standing = Examine(path);
  if (standing.refusal) return std::move(standing.refusal);
  if (standing.others_may_write) return std::string("is writable by others");
  return std::nullopt;
}

}  // namespace common::file
