// Security descriptors as Windows keeps them: SIDs, ACEs, ACLs, and the self-relative binary
// layout that ConvertStringSecurityDescriptorToSecurityDescriptorW hands out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::sec {

struct Sid {
  std::array<std::uint8_t, 6> authority{};
  std::vector<std::uint32_t> sub_authorities;
  bool operator==(const Sid&) const = default;
};

// ACE types and flags (winnt.h values).
inline constexpr std::uint8_t kAccessAllowedAce = 0;
inline constexpr std::uint8_t kAccessDeniedAce = 1;
inline constexpr std::uint8_t kSystemAuditAce = 2;
inline constexpr std::uint8_t kObjectInheritAce = 0x01;
inline constexpr std::uint8_t kContainerInheritAce = 0x02;
inline constexpr std::uint8_t kNoPropagateInheritAce = 0x04;
inline constexpr std::uint8_t kInheritOnlyAce = 0x08;
inline constexpr std::uint8_t kInheritedAce = 0x10;
inline constexpr std::uint8_t kSuccessfulAccessAce = 0x40;
inline constexpr std::uint8_t kFailedAccessAce = 0x80;

// Control bits.
inline constexpr std::uint16_t kDaclPresent = 0x0004;
inline constexpr std::uint16_t kSaclPresent = 0x0010;
inline constexpr std::uint16_t kDaclProtected = 0x1000;
inline constexpr std::uint16_t kSaclProtected = 0x2000;
inline constexpr std::uint16_t kSelfRelative = 0x8000;

struct Ace {
  std::uint8_t type = kAccessAllowedAce;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  Sid sid;
  bool operator==(const Ace&) const = default;
};

struct Acl {
  std::vector<Ace> aces;
  bool operator==(const Acl&) const = default;
};

struct SecurityDescriptor {
  std::uint16_t control = 0;  // protection bits only; presence follows the optionals
  std::optional<Sid> owner;
  std::optional<Sid> group;
  std::optional<Acl> dacl;  // absent: no DACL, which grants everyone everything
  std::optional<Acl> sacl;
  bool operator==(const SecurityDescriptor&) const = default;
};

// Well-known SIDs.
Sid LocalSystemSid();         // S-1-5-18, "SY"
Sid AdministratorsSid();      // S-1-5-32-544, "BA"
Sid UsersSid();               // S-1-5-32-545, "BU"
Sid InteractiveSid();         // S-1-5-4, "IU"
Sid AuthenticatedUsersSid();  // S-1-5-11, "AU"
Sid EveryoneSid();            // S-1-1-0, "WD"
Sid ServiceSid();             // S-1-5-6, "SU"
Sid CreatorOwnerSid();        // S-1-3-0, "CO"

std::string SidToString(const Sid& sid);                  // always the S-1-... form
std::optional<Sid> SidFromString(std::string_view text);  // S-1-... form only

// Self-relative layout: SECURITY_DESCRIPTOR_RELATIVE header, then owner, group, SACL, DACL.
std::vector<std::uint8_t> ToSelfRelative(const SecurityDescriptor& sd);
// Reads a self-relative descriptor; nullopt when it is malformed or not self-relative.
// limit bounds the bytes that may be read (SIZE_MAX when the caller does not know it).
std::optional<SecurityDescriptor> FromSelfRelative(const void* data, std::size_t limit);
// A SID or an ACL in its binary form, as GetAce and GetNamedSecurityInfoW point at them; each
// is bounded by its own header (sub-authority count, AclSize). nullopt when malformed.
std::optional<Sid> SidFromBinary(const void* data);
std::optional<Acl> AclFromBinary(const void* data);

}  // namespace winsim::sec
