/*
 * Tests how the simulated machine maps host permission bits onto Win32 security descriptors and
 * back. SddlOf reads a path's owner and DACL as SDDL text. EntriesOf reads the DACL as a list of
 * Entry values built from each ACE's type, mask and well-known SID. Each test first sets a mode
 * through std::filesystem or Plant and compares what comes back, or sets a DACL and checks the
 * resulting mode through Mode. Every path sits under Dir(), which the fixture creates before each
 * test.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winsim/testing/files.h"
#include "win/aclapi.h"
#include "win/windows.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"

namespace fs = std::filesystem;
using winsim::testing::files::Mode;
using winsim::testing::files::Plant;
using winsim::testing::files::W;

namespace {

// Owner and DACL of a file or folder as SDDL, through the Win32 security functions.
std::wstring SddlOf(const fs::path& p) {
  // Only sd is freed at the end, because owner and dacl are left pointing into the buffer that sd
  // receives.
  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  const DWORD error = GetNamedSecurityInfoW(W(p).c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &dacl, nullptr, &sd);
  // The failure is returned as text, so a comparison against an expected SDDL string prints the
  // error code.
  if (error != ERROR_SUCCESS) return L"error " + std::to_wstring(error);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
  std::wstring result = text;
  LocalFree(text);
  LocalFree(sd);
  return result;
}

// One ACE reduced to the three things the tests compare; the defaulted == lets whole vectors of
// entries be compared with EXPECT_EQ.
struct Entry {
  BYTE type;
  ACCESS_MASK mask;
  // Stays WinNullSid when the SID is none of SYSTEM, Administrators or Everyone.
  WELL_KNOWN_SID_TYPE who;
  bool operator==(const Entry&) const = default;
};

// The DACL's entries, walked the documented way (GetAclInformation, GetAce, IsWellKnownSid).
std::vector<Entry> EntriesOf(const fs::path& p) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(W(p).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<Entry> out;
  ACL_SIZE_INFORMATION size{};
  EXPECT_TRUE(GetAclInformation(dacl, &size, sizeof size, AclSizeInformation));
  // The used and free byte counts must add up to the size recorded in the ACL header.
  EXPECT_EQ(size.AclBytesInUse + size.AclBytesFree, dacl->AclSize);
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    // Every ACE is read through the allowed-ACE layout; the header's type is kept, so an entry of
    // another type still fails the comparison.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    WELL_KNOWN_SID_TYPE who = WinNullSid;
    // These three SIDs are distinct, so at most one test matches and who names that SID.
    for (WELL_KNOWN_SID_TYPE t : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinWorldSid}) {
      if (IsWellKnownSid(&allowed->SidStart, t)) who = t;
    }
    out.push_back({allowed->Header.AceType, allowed->Mask, who});
  }
  void* past = nullptr;
  // Index AceCount is one past the last entry, so GetAce must fail there; this checks that the
  // reported count bounds the list.
  EXPECT_FALSE(GetAce(dacl, size.AceCount, &past));
  LocalFree(sd);
  return out;
}

class FileSecurity : public winsim::testing::MachineTest {
 protected:
  // The folder lies under the machine's host root, so std::filesystem calls on it change what the
  // Win32 functions see.
  fs::path Dir() const { return machine_.root() / "C" / "work"; }
  void SetUp() override { fs::create_directories(Dir()); }
};

// With mode 0700 no group or other bit is set, so the DACL is protected and grants full access
// only to SYSTEM and Administrators, with SYSTEM as owner. The folder's entries carry OI and CI
// inheritance, and the file's entries carry none.
TEST_F(FileSecurity, OwnerOnlyModesReadAsTheProtectedList) {
  fs::create_directory(Dir() / "d");
  fs::permissions(Dir() / "d", fs::perms::owner_all, fs::perm_options::replace);
  Plant(Dir() / "f", "x", 0600);
  EXPECT_EQ(SddlOf(Dir() / "d"), L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  EXPECT_EQ(SddlOf(Dir() / "f"), L"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)");
}

// Trace for 0644: the owner bits 6 give SYSTEM and Administrators full access, and the other bits
// 4 add an Everyone read entry. For 0602, the other bits 2 give Everyone write and DELETE. For
// 0400, SYSTEM and Administrators only read, and there is no Everyone entry.
TEST_F(FileSecurity, GroupAndOtherBitsBelongToEveryone) {
  struct Case {
    unsigned mode;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {0644,
       {{ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WinLocalSystemSid},
        {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WinBuiltinAdministratorsSid},
        {ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ, WinWorldSid}}},
      {0602,
       {{ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WinLocalSystemSid},
        {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WinBuiltinAdministratorsSid},
        {ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_WRITE | DELETE, WinWorldSid}}},
      {0400,
       {{ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ, WinLocalSystemSid},
        {ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ, WinBuiltinAdministratorsSid}}},
  };
  for (const Case& c : cases) {
    // The same file is planted again with each mode, so each case sees only that mode.
    Plant(Dir() / "f", "x", c.mode);
    // The mode is printed in octal so a failure names it as it is written in the table.
    EXPECT_EQ(EntriesOf(Dir() / "f"), c.entries) << std::oct << c.mode;
  }
  fs::create_directory(Dir() / "shared");
  // Mode 0730 has group bits 3 and no other bits, yet the third entry is still Everyone, and it
  // holds the rights to add files and delete children.
  fs::permissions(Dir() / "shared", static_cast<fs::perms>(0730), fs::perm_options::replace);
  const std::vector<Entry> entries = EntriesOf(Dir() / "shared");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].who, WinWorldSid);
  EXPECT_EQ(entries[2].mask & (FILE_ADD_FILE | FILE_DELETE_CHILD),
            static_cast<ACCESS_MASK>(FILE_ADD_FILE | FILE_DELETE_CHILD));
}

// A folder made under ProgramData gets the default list, and copying that DACL onto another folder
// reproduces the same SDDL exactly.
TEST_F(FileSecurity, ProgramDataGivesItsFoldersWindowsDefaultListThatLetsUsersAdd) {
  // SYSTEM and Administrators full control, the creator full control of what it makes, Users
  // read and run, and Users may add files and folders (this folder and the folders below).
  const std::wstring kDefault =
      L"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)"
      L"(A;CI;DCLCRPCR;;;BU)";
  const fs::path folder = winsim::ProgramDataDir() / "Vendor";
  ASSERT_TRUE(CreateDirectoryW(W(folder).c_str(), nullptr));
  EXPECT_EQ(SddlOf(folder), kDefault);

  // The list read back and set again keeps its meaning.
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(W(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  const fs::path other = Dir() / "other";
  fs::create_directory(other);
  std::wstring name = W(other);
  // SetNamedSecurityInfoW takes a non-const name, so a mutable copy of the path is passed.
  EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Freed only after the set call, because dacl points into sd.
  LocalFree(sd);
  EXPECT_EQ(SddlOf(other), kDefault);
}

// Trace: a protected list for SYSTEM and Administrators gives 0700, Users with read gives 0755,
// and Everyone with full access gives 0777. A NULL DACL also gives 0777. The folder starts at
// 0775, so the first case has to change it.
TEST_F(FileSecurity, SettingTheDaclSetsTheMode) {
  fs::create_directory(Dir() / "d");
  fs::permissions(Dir() / "d", static_cast<fs::perms>(0775), fs::perm_options::replace);
  struct Case {
    const wchar_t* sddl;  // null: a NULL DACL
    unsigned mode;
  };
  for (const Case& c : {Case{L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", 0700},
                        Case{L"D:(A;OICI;FA;;;SY)(A;OICI;FR;;;BU)", 0755},
                        Case{L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)", 0777}, Case{nullptr, 0777}}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    // Without SDDL, dacl stays null and is passed on as a NULL DACL.
    if (c.sddl != nullptr) {
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd,
                                                                       nullptr));
      BOOL present = FALSE, defaulted = FALSE;
      ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
      EXPECT_TRUE(present);
    }
    std::wstring name = W(Dir() / "d");
    EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Mode(Dir() / "d"), c.mode) << (c.sddl ? c.sddl : L"NULL DACL");
    LocalFree(sd);
  }
}

// A missing file gives FILE_NOT_FOUND and a non-file object type gives INVALID_PARAMETER. Reading
// the SACL gives PRIVILEGE_NOT_HELD, and setting the owner gives NOT_SUPPORTED.
TEST_F(FileSecurity, Failures) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  const std::wstring missing = W(Dir() / "missing");
  EXPECT_EQ(GetNamedSecurityInfoW(missing.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const std::wstring dir = W(Dir());
  EXPECT_EQ(GetNamedSecurityInfoW(dir.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, SACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, nullptr, nullptr, &sd),
            static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  std::wstring name = dir;
  EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr,
                                  nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // None of the failing calls stored a descriptor.
  EXPECT_EQ(sd, nullptr);
}

// Each file-rights letter must parse to its generic file mask and convert back to the same text.
TEST_F(FileSecurity, FileRightsLettersInSddl) {
  struct Case {
    const wchar_t* sddl;
    ACCESS_MASK mask;
  };
  for (const Case& c :
       {Case{L"D:(A;;FA;;;SY)", FILE_ALL_ACCESS}, Case{L"D:(A;;FR;;;SY)", FILE_GENERIC_READ},
        Case{L"D:(A;;FW;;;SY)", FILE_GENERIC_WRITE},
        Case{L"D:(A;;FX;;;SY)", FILE_GENERIC_EXECUTE}}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd,
                                                                     nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, c.mask) << c.sddl;
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_STREQ(text, c.sddl);
    LocalFree(text);
    LocalFree(sd);
  }
}

}  // namespace
