// Test hook for the simulated machine's Windows version (product code asks VerifyVersionInfoW).
// The version lives in the machine document "os_version", shared by every process of a run; a
// machine that was never set is Windows 10.0 build 19045 without a service pack.
#pragma once

#include <cstdint>

namespace winsim::os_version {

struct OsVersion {
  std::uint32_t major = 10;
  std::uint32_t minor = 0;
  std::uint32_t build = 19045;
  std::uint16_t service_pack_major = 0;
  std::uint16_t service_pack_minor = 0;
  bool operator==(const OsVersion&) const = default;
};

void SetOsVersion(const OsVersion& version);
OsVersion GetOsVersion();

}  // namespace winsim::os_version
