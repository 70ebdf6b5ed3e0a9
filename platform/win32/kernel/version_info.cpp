// VerifyVersionInfoW and VerSetConditionMask against the machine's version document.
#include <array>
#include <cstdint>

#include "win/windows.h"
#include "winsim/locked_document.h"
#include "winsim/os_version.h"

namespace winsim::os_version {

namespace {
constexpr char kDocument[] = "os_version";
}  // namespace

void SetOsVersion(const OsVersion& version) {
  LockedDocument document(kDocument);
  document.data() = {{"major", version.major},
                     {"minor", version.minor},
                     {"build", version.build},
                     {"service_pack_major", version.service_pack_major},
                     {"service_pack_minor", version.service_pack_minor}};
  document.Save();
}

OsVersion GetOsVersion() {
  LockedDocument document(kDocument);
  const nlohmann::json& data = document.data();
  OsVersion version;
  version.major = data.value("major", version.major);
  version.minor = data.value("minor", version.minor);
  version.build = data.value("build", version.build);
  version.service_pack_major = data.value("service_pack_major", version.service_pack_major);
  version.service_pack_minor = data.value("service_pack_minor", version.service_pack_minor);
  return version;
}

}  // namespace winsim::os_version

namespace {

constexpr int kBitsPerCondition = 3;
constexpr ULONGLONG kConditionBits = 7;
constexpr WORD kSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS, as a workstation reports
constexpr int kTypeCount = 8;        // VER_MINORVERSION ... VER_PRODUCT_TYPE

int TypeIndex(DWORD type) {
  for (int i = 0; i < kTypeCount; ++i)
    if (type == (1u << i)) return i;
  return -1;
}

BYTE ConditionOf(DWORDLONG mask, DWORD type) {
  return static_cast<BYTE>((mask >> (TypeIndex(type) * kBitsPerCondition)) & kConditionBits);
}

bool Compare(std::uint64_t system, std::uint64_t wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL:
      return system == wanted;
    case VER_GREATER:
      return system > wanted;
    case VER_GREATER_EQUAL:
      return system >= wanted;
    case VER_LESS:
      return system < wanted;
    case VER_LESS_EQUAL:
      return system <= wanted;
    default:
      return false;
  }
}

}  // namespace

WINSIM_API ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask,
                                                BYTE Condition) {
  if (TypeMask == 0 || Condition == 0) return ConditionMask;
  for (int i = 0; i < kTypeCount; ++i) {
    if ((TypeMask & (1u << i)) != 0)
      ConditionMask |= (Condition & kConditionBits) << (i * kBitsPerCondition);
  }
  return ConditionMask;
}

WINSIM_API BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                                          DWORDLONG dwlConditionMask) {
  constexpr DWORD kKnownTypes = (1u << kTypeCount) - 1;
  if (lpVersionInformation == nullptr || dwTypeMask == 0 || (dwTypeMask & ~kKnownTypes) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < kTypeCount; ++i) {
    if ((dwTypeMask & (1u << i)) != 0 && ConditionOf(dwlConditionMask, 1u << i) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  const winsim::os_version::OsVersion system = winsim::os_version::GetOsVersion();
  const OSVERSIONINFOEXW& wanted = *lpVersionInformation;

  // Major, minor and service-pack numbers compare as one version, most significant first, under
  // the condition of the most significant one asked for (so 10.0 is at least 6.2).
  struct Part {
    DWORD type;
    std::uint64_t system, wanted;
  };
  const std::array<Part, 4> parts = {{
      {VER_MAJORVERSION, system.major, wanted.dwMajorVersion},
      {VER_MINORVERSION, system.minor, wanted.dwMinorVersion},
      {VER_SERVICEPACKMAJOR, system.service_pack_major, wanted.wServicePackMajor},
      {VER_SERVICEPACKMINOR, system.service_pack_minor, wanted.wServicePackMinor},
  }};
  bool satisfied = true;
  BYTE version_condition = 0;
  std::uint64_t system_version = 0, wanted_version = 0;
  for (const Part& part : parts) {
    if ((dwTypeMask & part.type) == 0) continue;
    if (version_condition == 0) version_condition = ConditionOf(dwlConditionMask, part.type);
    system_version = (system_version << 16) | (part.system & 0xFFFF);
    wanted_version = (wanted_version << 16) | (part.wanted & 0xFFFF);
  }
  if (version_condition != 0)
    satisfied = Compare(system_version, wanted_version, version_condition);

  if ((dwTypeMask & VER_BUILDNUMBER) != 0)
    satisfied = satisfied && Compare(system.build, wanted.dwBuildNumber,
                                     ConditionOf(dwlConditionMask, VER_BUILDNUMBER));
  if ((dwTypeMask & VER_PLATFORMID) != 0)
    satisfied = satisfied && Compare(VER_PLATFORM_WIN32_NT, wanted.dwPlatformId,
                                     ConditionOf(dwlConditionMask, VER_PLATFORMID));
  if ((dwTypeMask & VER_PRODUCT_TYPE) != 0)
    satisfied = satisfied && Compare(VER_NT_WORKSTATION, wanted.wProductType,
                                     ConditionOf(dwlConditionMask, VER_PRODUCT_TYPE));
  if ((dwTypeMask & VER_SUITENAME) != 0) {
    const BYTE condition = ConditionOf(dwlConditionMask, VER_SUITENAME);
    const WORD common = kSuiteMask & wanted.wSuiteMask;
    satisfied = satisfied && (condition == VER_OR ? common != 0 : common == wanted.wSuiteMask);
  }
  if (!satisfied) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}
