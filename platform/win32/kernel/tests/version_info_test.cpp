// VerifyVersionInfoW and VerSetConditionMask against the machine's version.
#include <gtest/gtest.h>

#include "win/windows.h"
#include "winsim/os_version.h"
#include "winsim/testing/fresh_machine.h"

namespace {

using winsim::os_version::OsVersion;

// The "at least major.minor, service pack sp" test that version helpers make.
BOOL AtLeast(DWORD major, DWORD minor, WORD service_pack = 0) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  wanted.wServicePackMajor = service_pack;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            mask);
}

class VersionInfo : public winsim::testing::MachineTest {};

TEST_F(VersionInfo, ConditionMaskPutsThreeBitsPerType) {
  EXPECT_EQ(VerSetConditionMask(0, VER_MINORVERSION, VER_EQUAL), 1u);
  EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), 3u << 3);
  EXPECT_EQ(VerSetConditionMask(0, VER_SERVICEPACKMAJOR, VER_LESS), 4ull << 15);
  EXPECT_EQ(VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL), 1ull << 21);
  EXPECT_EQ(VerSetConditionMask(5, 0, VER_EQUAL), 5u);
  EXPECT_EQ(VerSetConditionMask(5, VER_MINORVERSION, 0), 5u);
}

TEST_F(VersionInfo, UnsetMachineIsWindows10Build19045) {
  EXPECT_EQ(winsim::os_version::GetOsVersion(), (OsVersion{10, 0, 19045, 0, 0}));
  EXPECT_TRUE(AtLeast(10, 0));
  EXPECT_TRUE(AtLeast(6, 2));  // the minor number counts only between equal majors
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(AtLeast(10, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  EXPECT_FALSE(AtLeast(11, 0));
}

TEST_F(VersionInfo, AtLeastFollowsTheSetVersion) {
  const struct {
    OsVersion system;
    DWORD major, minor;
    WORD service_pack;
    BOOL expected;
  } cases[] = {
      {{6, 1, 7601, 1, 0}, 6, 1, 0, TRUE},  {{6, 1, 7601, 1, 0}, 6, 1, 1, TRUE},
      {{6, 1, 7601, 1, 0}, 6, 1, 2, FALSE}, {{6, 1, 7601, 1, 0}, 6, 2, 0, FALSE},
      {{6, 1, 7601, 1, 0}, 6, 0, 5, TRUE},  {{6, 2, 9200, 0, 0}, 6, 2, 0, TRUE},
      {{6, 0, 6002, 2, 0}, 6, 1, 0, FALSE}, {{5, 1, 2600, 3, 0}, 6, 0, 0, FALSE},
  };
  for (const auto& c : cases) {
    winsim::os_version::SetOsVersion(c.system);
    EXPECT_EQ(AtLeast(c.major, c.minor, c.service_pack), c.expected)
        << c.system.major << "." << c.system.minor << " sp" << c.system.service_pack_major << " vs "
        << c.major << "." << c.minor << " sp" << c.service_pack;
  }
}

TEST_F(VersionInfo, OtherConditionsAndFields) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwMajorVersion = 10;
  wanted.dwBuildNumber = 19045;
  const DWORDLONG equal_build = VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL);
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER, equal_build));
  wanted.dwBuildNumber = 22000;
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER, equal_build));
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_BUILDNUMBER,
                                 VerSetConditionMask(0, VER_BUILDNUMBER, VER_LESS)));
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION,
                                 VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  wanted.dwPlatformId = VER_PLATFORM_WIN32_NT;
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_PLATFORMID,
                                 VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)));
}

TEST_F(VersionInfo, BadArgumentsAreRefused) {
  OSVERSIONINFOEXW wanted{};
  const DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  const struct {
    OSVERSIONINFOEXW* info;
    DWORD type_mask;
    DWORDLONG condition_mask;
  } cases[] = {
      {nullptr, VER_MAJORVERSION, mask},
      {&wanted, 0, mask},
      {&wanted, VER_MINORVERSION, mask},  // a type without a condition
      {&wanted, 0x100, mask},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(VerifyVersionInfoW(c.info, c.type_mask, c.condition_mask));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
