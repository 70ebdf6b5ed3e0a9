#include "file_security.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "win/windows.h"

namespace winsim::files {
namespace {

constexpr std::uint32_t kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA |
                                       FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                       WRITE_OWNER;

enum class Reach { kOwnerOnly, kReadable, kWritable };

Reach ReachOf(const std::optional<sec::Acl>& dacl) {
  if (!dacl) return Reach::kWritable;  // a NULL DACL lets everyone do everything
  Reach reach = Reach::kOwnerOnly;
  for (const sec::Ace& ace : dacl->aces) {
    if (ace.type != sec::kAccessAllowedAce || (ace.flags & sec::kInheritOnlyAce) != 0) continue;
    if (ace.sid == sec::LocalSystemSid() || ace.sid == sec::AdministratorsSid()) continue;
    if ((ace.mask & kWriteRights) != 0) return Reach::kWritable;
    reach = Reach::kReadable;
  }
  return reach;
}

std::uint32_t RightsForBits(unsigned bits, bool folder) {
  // Reading and writing a file is all there is to it: execute has no say on Windows files.
  if (bits == 7 || (!folder && (bits & 6) == 6)) return FILE_ALL_ACCESS;
  std::uint32_t rights = 0;
  if ((bits & 4) != 0) rights |= FILE_GENERIC_READ;
  if ((bits & 2) != 0) rights |= FILE_GENERIC_WRITE | DELETE | (folder ? FILE_DELETE_CHILD : 0);
  if ((bits & 1) != 0) rights |= FILE_GENERIC_EXECUTE;
  return rights;
}

sec::Sid UnixSid(std::uint32_t kind, std::uint32_t id) {
  return *sec::SidFromString("S-1-22-" + std::to_string(kind) + "-" + std::to_string(id));
}

}  // namespace

mode_t ModeForDacl(const std::optional<sec::Acl>& dacl, bool folder) {
  switch (ReachOf(dacl)) {
    case Reach::kOwnerOnly:
      return folder ? 0700 : 0600;
    case Reach::kReadable:
      return folder ? 0755 : 0644;
    case Reach::kWritable:
      break;
  }
  return folder ? 0777 : 0666;
}

mode_t ModeForSecurity(const void* security_descriptor, bool folder) {
  if (security_descriptor == nullptr) return folder ? 0755 : 0644;
  const auto sd = sec::FromSelfRelative(security_descriptor, SIZE_MAX);
  if (!sd) return folder ? 0755 : 0644;
  const auto* header = static_cast<const std::uint8_t*>(security_descriptor);
  const bool dacl_present = (header[2] & sec::kDaclPresent) != 0;
  if (!dacl_present) return folder ? 0755 : 0644;
  return ModeForDacl(sd->dacl, folder);
}

sec::SecurityDescriptor DescriptorForStat(const struct stat& info) {
  const bool folder = S_ISDIR(info.st_mode);
  const bool system_owned = info.st_uid == 0 || info.st_uid == ::geteuid();
  sec::SecurityDescriptor sd;
  sd.owner = system_owned ? sec::LocalSystemSid() : UnixSid(1, info.st_uid);
  sd.group = system_owned ? sec::LocalSystemSid() : UnixSid(2, info.st_gid);
  const std::uint8_t flags =
      folder ? sec::kObjectInheritAce | sec::kContainerInheritAce : std::uint8_t{0};
  sec::Acl dacl;
  const unsigned owner_bits = (info.st_mode >> 6) & 7;
  const unsigned everyone_bits = ((info.st_mode >> 3) | info.st_mode) & 7;
  if (owner_bits != 0) {
    dacl.aces.push_back(
        {sec::kAccessAllowedAce, flags, RightsForBits(owner_bits, folder), *sd.owner});
    if (system_owned) {
      dacl.aces.push_back({sec::kAccessAllowedAce, flags, RightsForBits(owner_bits, folder),
                           sec::AdministratorsSid()});
    }
  }
  if (everyone_bits != 0) {
    dacl.aces.push_back(
        {sec::kAccessAllowedAce, flags, RightsForBits(everyone_bits, folder), sec::EveryoneSid()});
  }
  if ((info.st_mode & 077) == 0) sd.control |= sec::kDaclProtected;
  sd.dacl = std::move(dacl);
  return sd;
}

}  // namespace winsim::files
