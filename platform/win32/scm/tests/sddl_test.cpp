/*
 * Checks the SDDL conversion pair for round trips, normalised output and rejection of malformed
 * text, then the security descriptor that the simulated manager keeps for each service. RoundTrip
 * parses text into a descriptor, prints the chosen sections back and frees both results with
 * LocalFree. The ServiceSecurity tests use the ScmTest fixture to set a DACL through
 * SetServiceObjectSecurity, read it back through QueryServiceObjectSecurity and compare the
 * descriptor of a new service.
 */
#include <cwchar>
#include <vector>

#include "scm_test_support.h"

using namespace scm_test;

namespace {

// Converts SDDL to a descriptor and back; nullopt with the error when the first step fails.
std::optional<std::wstring> RoundTrip(const wchar_t* sddl, SECURITY_INFORMATION parts,
                                      DWORD* error) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG size = 0;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &size)) {
    *error = GetLastError();
    return std::nullopt;
  }
  LPWSTR text = nullptr;
  ULONG length = 0;
  // Only the sections named in parts are printed, so asking for the DACL alone drops owner, group
  // and SACL.
  const BOOL ok = ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, parts,
                                                                       &text, &length);
  // The descriptor is freed before the result is checked, so neither path leaks it.
  LocalFree(sd);
  if (!ok) {
    *error = GetLastError();
    return std::nullopt;
  }
  std::wstring out(text);
  // The reported length counts the terminating null.
  EXPECT_EQ(length, out.size() + 1);
  LocalFree(text);
  return out;
}

constexpr SECURITY_INFORMATION kAll = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                      DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION;

TEST(Sddl, ConvertsBothWays) {
  struct Case {
    const wchar_t* in;
    SECURITY_INFORMATION parts;
    const wchar_t* out;
  };
  // Output is normalised: the S: part vanishes when only the DACL is asked for, RPWPLC prints as
  // LCRPWP, S-1-5-18 prints as SY, 0x30 prints as RPWP while 0x200 stays in hex, and an empty DACL
  // stays apart from NO_ACCESS_CONTROL.
  const Case cases[] = {
      {L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
       L"(A;;CCLCSWLOCRRC;;;SU)(A;;RPWPLC;;;IU)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)",
       DACL_SECURITY_INFORMATION,
       L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)"
       L"(A;;CCLCSWLOCRRC;;;SU)(A;;LCRPWP;;;IU)"},
      {L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)", kAll,
       L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)"},
      {L"O:BAG:SYD:(A;;LC;;;S-1-5-18)", kAll, L"O:BAG:SYD:(A;;LC;;;SY)"},
      {L"D:(A;;GA;;;SY)(A;;GRGX;;;BU)(A;;GW;;;AU)", DACL_SECURITY_INFORMATION,
       L"D:(A;;GA;;;SY)(A;;GRGX;;;BU)(A;;GW;;;AU)"},
      {L"D:(A;;0x30;;;S-1-5-21-1-2-3-1001)", DACL_SECURITY_INFORMATION,
       L"D:(A;;RPWP;;;S-1-5-21-1-2-3-1001)"},
      {L"D:(A;;0x200;;;WD)", DACL_SECURITY_INFORMATION, L"D:(A;;0x200;;;WD)"},
      {L"D:P(D;OICI;SD;;;AU)", DACL_SECURITY_INFORMATION, L"D:P(D;OICI;SD;;;AU)"},
      {L"D:", DACL_SECURITY_INFORMATION, L"D:"},
      {L"D:NO_ACCESS_CONTROL", DACL_SECURITY_INFORMATION, L"D:NO_ACCESS_CONTROL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in);
    DWORD error = 0;
    auto out = RoundTrip(c.in, c.parts, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(*out, c.out);
  }
}

TEST(Sddl, RejectsMalformedText) {
  // Each string breaks one rule: an empty text, an unknown right, trustee or ACE type, an audit
  // ACE in a DACL or an allow ACE in a SACL, a missing field or parenthesis, an unknown section, a
  // bad SID or hex mask, a repeated D: or leading text.
  const wchar_t* cases[] = {
      L"",
      L"D:(A;;XX;;;SY)",
      L"D:(A;;RP;;;ZZ)",
      L"D:(Q;;RP;;;SY)",
      L"D:(AU;;RP;;;SY)",
      L"S:(A;;RP;;;SY)",
      L"D:(A;;RP;;SY)",
      L"D:(A;;RP;;;SY",
      L"X:(A;;RP;;;SY)",
      L"D:(A;;RP;;;S-1-x)",
      L"D:(A;;0xZZ;;;SY)",
      L"D:(A;;RP;;;SY)D:(A;;RP;;;SY)",
      L"garbage D:(A;;RP;;;SY)",
  };
  for (const wchar_t* text : cases) {
    SCOPED_TRACE(testing::Message() << text);
    PSECURITY_DESCRIPTOR sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(0x1);
    // A null size pointer is accepted; only the text decides the result.
    EXPECT_FALSE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Revision 2 is refused with its own error before the text matters.
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", 2, &sd, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
}

class ServiceSecurity : public ScmTest {};

TEST_F(ServiceSecurity, SetThenQueryReturnsTheNewDaclAndKeepsTheOwner) {
  ScHandle service = CreateTestService(L"Secured");
  ASSERT_TRUE(service);
  DWORD needed = 0;
  // A null buffer of size 0 fails with the needed size filled in.
  EXPECT_FALSE(
      QueryServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_GT(needed, 20u);

  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;GA;;;SY)(A;;RPWPLC;;;IU)", SDDL_REVISION_1, &sd, nullptr));
  ASSERT_TRUE(SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, sd));
  LocalFree(sd);

  std::vector<BYTE> buffer(1024);
  ASSERT_TRUE(QueryServiceObjectSecurity(
      service.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buffer.data(),
      static_cast<DWORD>(buffer.size()), &needed));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      buffer.data(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
      nullptr));
  // The owner stays SY though only the DACL was set, and RPWPLC comes back in the normalised order
  // LCRPWP.
  EXPECT_STREQ(text, L"O:SYD:(A;;GA;;;SY)(A;;LCRPWP;;;IU)");
  LocalFree(text);
}

TEST_F(ServiceSecurity, NewServicesGetTheWindowsDefaultDescriptor) {
  ASSERT_TRUE(CreateTestService(L"Fresh"));
  auto snapshot = winsim::scm::FindService(L"Fresh");
  ASSERT_TRUE(snapshot);
  // The DACL here matches the first ConvertsBothWays case without its last IU entry.
  EXPECT_EQ(snapshot->sddl,
            L"O:SYG:SYD:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
            L"(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)"
            L"S:(AU;FA;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;WD)");
}

}  // namespace
