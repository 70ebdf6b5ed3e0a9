#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/registry.h"
#include "winsim/registry.h"
#include "winsim/testing/fresh_machine.h"

namespace {

namespace reg = winsim::registry;

class RegistryTest : public winsim::testing::MachineTest {
 protected:
  void TearDown() override { EXPECT_EQ(reg::OpenKeyCount(), 0u) << "a key was left open"; }

  static reg::Value Sz(const std::string& name, const std::string& text, bool nul = true) {
    reg::Value v;
    v.name = name;
    v.text = text;
    v.terminated = nul;
    return v;
  }
};

TEST_F(RegistryTest, OpensExistingKeysIgnoringCaseAndReportsMissingOnes) {
  ASSERT_TRUE(reg::CreateKey(R"(HKLM\SOFTWARE\Valve\Steam)"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, R"(software\VALVE\steam)", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, L"Missing", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(key, L"x", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ThirtyTwoBitViewOfMachineSoftwareIsWow6432NodeWhileUserSoftwareIsShared) {
  ASSERT_TRUE(reg::SetValue(R"(HKLM\SOFTWARE\WOW6432Node\Vendor)", Sz("Where", "32")));
  ASSERT_TRUE(reg::SetValue(R"(HKLM\SOFTWARE\Vendor)", Sz("Where", "64")));
  ASSERT_TRUE(reg::SetValue(R"(HKCU\Software\Vendor)", Sz("Where", "user")));
  struct Case {
    HKEY root;
    const char* path;
    REGSAM view;
    const char* where;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_WOW64_32KEY, "32"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", KEY_WOW64_64KEY, "64"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, "64"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Vendor", KEY_WOW64_32KEY, "32"},
      {HKEY_CURRENT_USER, "Software\\Vendor", KEY_WOW64_32KEY, "user"},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(c.root, c.path, 0, KEY_READ | c.view, &key), ERROR_SUCCESS) << c.path;
    char text[16] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(
        RegQueryValueExA(key, "Where", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(text, c.where) << c.path << " view " << c.view;
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, EnumeratesSubkeysInNameOrderUntilNoMoreItems) {
  for (const char* name : {"b-Second", "A-First", "c-Third"}) {
    ASSERT_TRUE(reg::CreateKey(std::string(R"(HKCU\Software\Uninstall\)") + name + "\\Deeper"));
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Uninstall", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  std::vector<std::string> seen;
  DWORD index = 0;
  for (;; ++index) {
    char name[256];
    DWORD count = sizeof name;
    const LSTATUS r = RegEnumKeyExA(key, index, name, &count, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(count, std::strlen(name));
    seen.push_back(name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A-First", "b-Second", "c-Third"}));
  wchar_t small[4];
  DWORD count = 4;
  EXPECT_EQ(RegEnumKeyExW(key, 0, small, &count, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocolForEachTypeAndTerminator) {
  const std::string key = R"(HKLM\SOFTWARE\Values)";
  reg::Value dword;
  dword.name = "Count";
  dword.type = REG_DWORD;
  dword.number = 0x01020304;
  reg::Value expand = Sz("Expand", "%ProgramFiles%\\X");
  expand.type = REG_EXPAND_SZ;
  ASSERT_TRUE(reg::SetValue(key, Sz("WithNul", "Stéam")));
  ASSERT_TRUE(reg::SetValue(key, Sz("NoNul", "abc", false)));
  ASSERT_TRUE(reg::SetValue(key, dword));
  ASSERT_TRUE(reg::SetValue(key, expand));
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Values", 0, KEY_READ, &h), ERROR_SUCCESS);

  struct Case {
    const char* name;
    DWORD type;
    DWORD narrow_size;
    DWORD wide_size;
  } cases[] = {
      {"WithNul", REG_SZ, 6, 6 * sizeof(wchar_t)},  // "Stéam": 5 characters, 5 bytes in 1252
      {"NoNul", REG_SZ, 3, 3 * sizeof(wchar_t)},
      {"Count", REG_DWORD, 4, 4},
      {"Expand", REG_EXPAND_SZ, 17, 17 * sizeof(wchar_t)},
  };
  for (const Case& c : cases) {
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(h, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size, c.narrow_size) << c.name;
    const std::wstring wide(c.name, c.name + std::strlen(c.name));
    size = 0;
    EXPECT_EQ(RegQueryValueExW(h, wide.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.wide_size) << c.name;
    BYTE one[2];
    size = 1;
    EXPECT_EQ(RegQueryValueExA(h, c.name, nullptr, nullptr, one, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, c.narrow_size) << "the needed size is reported";
  }
  wchar_t text[16];
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(h, L"WithNul", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"Stéam");
  char raw[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  size = sizeof raw;
  ASSERT_EQ(RegQueryValueExA(h, "NoNul", nullptr, nullptr, reinterpret_cast<BYTE*>(raw), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(raw, 4), "abcx") << "a value stored without its null is read without it";
  DWORD number = 0;
  size = sizeof number;
  ASSERT_EQ(RegQueryValueExA(h, "Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 0x01020304u);
  size = sizeof raw;
  EXPECT_EQ(RegQueryValueExA(h, "Absent", nullptr, nullptr, reinterpret_cast<BYTE*>(raw), &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(h, "NoNul", nullptr, nullptr, reinterpret_cast<BYTE*>(raw), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

TEST_F(RegistryTest, CurrentUserHiveBelongsToTheCallingAccount) {
  ASSERT_TRUE(reg::CreateKey(R"(HKCU\Software\Mine)"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Mine", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ::setenv("WINSIM_USER", "Other", 1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Mine", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  ::unsetenv("WINSIM_USER");
}

}  // namespace
