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

// What ProgramData's default list grants Users on a folder beside reading: add files and folders
// (WD, AD), write extended attributes and attributes; no delete, no rights over the list.
constexpr std::uint32_t kAddRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES;
constexpr std::uint32_t kUsersReadRights = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

enum class Reach { kOwnerOnly, kReadable, kMayAdd, kWritable };

Reach ReachOf(const std::optional<sec::Acl>& dacl, bool folder) {
  if (!dacl) return Reach::kWritable;  // a NULL DACL lets everyone do everything
  Reach reach = Reach::kOwnerOnly;
  for (const sec::Ace& ace : dacl->aces) {
    if (ace.type != sec::kAccessAllowedAce || (ace.flags & sec::kInheritOnlyAce) != 0) continue;
    if (ace.sid == sec::LocalSystemSid() || ace.sid == sec::AdministratorsSid()) continue;
    const std::uint32_t writes = ace.mask & kWriteRights;
    if (writes != 0 && (!folder || (writes & ~kAddRights) != 0)) return Reach::kWritable;
    reach = writes != 0 ? Reach::kMayAdd : reach == Reach::kMayAdd ? reach : Reach::kReadable;
  }
  return reach;
}

// ProgramData's default list as a folder below it inherits it (the CREATOR OWNER entry has
// become the owner's).
void AddMayAddEntries(sec::Acl& dacl) {
  constexpr std::uint8_t kBoth = sec::kObjectInheritAce | sec::kContainerInheritAce;
  dacl.aces.push_back({sec::kAccessAllowedAce, kBoth, FILE_ALL_ACCESS, sec::LocalSystemSid()});
  dacl.aces.push_back({sec::kAccessAllowedAce, kBoth, FILE_ALL_ACCESS, sec::AdministratorsSid()});
  dacl.aces.push_back({sec::kAccessAllowedAce,
                       static_cast<std::uint8_t>(kBoth | sec::kInheritOnlyAce), GENERIC_ALL,
                       sec::CreatorOwnerSid()});
  dacl.aces.push_back({sec::kAccessAllowedAce, kBoth, kUsersReadRights, sec::UsersSid()});
  dacl.aces.push_back(
      {sec::kAccessAllowedAce, sec::kContainerInheritAce, kAddRights, sec::UsersSid()});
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
  switch (ReachOf(dacl, folder)) {
    case Reach::kOwnerOnly:
      return folder ? 0700 : 0600;
    case Reach::kReadable:
      return folder ? 0755 : 0644;
    case Reach::kMayAdd:
      return kMayAddFolderMode;
    case Reach::kWritable:
      break;
  }
  return folder ? 0777 : 0666;
}

bool LetsOthersAdd(const struct stat& folder) {
  return S_ISDIR(folder.st_mode) && (folder.st_mode & kMayAddFolderMode) == kMayAddFolderMode;
}

mode_t InheritedMode(const std::string& path, bool folder) {
  if (folder) {
    const std::size_t cut = path.find_last_of('/');
    const std::string parent = cut == std::string::npos ? "."
                               : cut == 0               ? "/"
                                                        : path.substr(0, cut);
    struct stat info {};
    if (::stat(parent.c_str(), &info) == 0 && LetsOthersAdd(info)) return kMayAddFolderMode;
  }
  return folder ? 0755 : 0644;
}

mode_t ModeForSecurity(const void* security_descriptor, bool folder, mode_t inherited) {
  if (security_descriptor == nullptr) return inherited;
  const auto sd = sec::FromSelfRelative(security_descriptor, SIZE_MAX);
  if (!sd) return inherited;
  const auto* header = static_cast<const std::uint8_t*>(security_descriptor);
  const bool dacl_present = (header[2] & sec::kDaclPresent) != 0;
  if (!dacl_present) return inherited;
  return ModeForDacl(sd->dacl, folder);
}

sec::SecurityDescriptor DescriptorForStat(const struct stat& info) {
  const bool folder = S_ISDIR(info.st_mode);
  const bool system_owned = info.st_uid == 0 || info.st_uid == ::geteuid();
  sec::SecurityDescriptor sd;
  sd.owner = system_owned ? sec::LocalSystemSid() : UnixSid(1, info.st_uid);
  sd.group = system_owned ? sec::LocalSystemSid() : UnixSid(2, info.st_gid);
  if (system_owned && LetsOthersAdd(info)) {
    sec::Acl dacl;
    AddMayAddEntries(dacl);
    sd.dacl = std::move(dacl);
    return sd;
  }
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
