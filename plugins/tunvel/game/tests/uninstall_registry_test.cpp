/*
 * Tests the uninstall-registry lookups on the simulated registry that the fixture fills. They
 * cover FindUninstallEntry over its roots with publisher filtering, ScanUninstallKey's fallbacks
 * and limits, and QueryRiotGamePath and QueryEaAppGamePath built on them. TearDown checks after
 * each test that no registry key is left open, which holds game::RegistryKey to closing each key
 * it opens, early returns included.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/uninstall_registry.h"
#include "game_fixture.h"
#include "winsim/registry.h"
#include "winsim/testing/machine_files.h"

namespace {

using game_testing::AddUninstallEntry;

class UninstallRegistryTest : public game_testing::GameTest {
 protected:
  void TearDown() override { EXPECT_EQ(winsim::registry::OpenKeyCount(), 0u); }
};

TEST_F(UninstallRegistryTest, FindsTheFolderByNamePublisherAndRootOrder) {
  struct Case {
    int platform;
    std::string product;
    int result;
    std::string folder;
  } cases[] = {
      {1, "Steam", 0, std::string(R"(C:\Program Files (x86)\Steam)")},
      {2, "Epic Games Launcher", 0, std::string(R"(C:\Program Files (x86)\Epic Games)")},
      {3, "Riot Client", 0, std::string(R"(C:\Riot Games\Riot Client)")},
      {4, "EA app", 0, std::string(R"(C:\Program Files\Electronic Arts\)")},
      // The current user's entry wins over the machine's.
      {3, "VALORANT", 0, std::string(R"(C:\Riot Games\VALORANT\live)")},
      {4, "Battlefield\xE2\x84\xA2 2042", 0, (game_testing::kGames + R"(\Battlefield 2042)")},
      {4, "2042", 0, (game_testing::kGames + R"(\Battlefield 2042)")},
      // Publisher filter: a Riot game by another publisher, an EA game looked up as Riot.
      {3, "League of Legends", 2012, ""},
      {3, "Battlefield", 2012, ""},
      {1, "League of Legends", 0, std::string(R"(C:\Riot Games\League of Legends)")},
      // Display names are compared case-sensitively; an empty name matches nothing.
      {1, "steam", 2012, ""},
      {1, "", 2012, ""},
  };
  for (const Case& c : cases) {
    std::string folder;
    // Names match by containment, as "2042" finding the longer display name shows. A failed lookup
    // gives 2012 and leaves folder empty.
    EXPECT_EQ(FindUninstallEntry(c.platform, c.product, folder), c.result) << c.product;
    EXPECT_EQ(folder, c.folder) << c.product;
  }
}

TEST_F(UninstallRegistryTest, SteamWithoutInstallLocationFallsBackToTheUnquotedUninstaller) {
  // With the fixture's entry under the 32-bit view deleted, the added entry, which has no
  // InstallLocation value, is the one found.
  winsim::registry::DeleteKey(
      R"(HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Steam)");
  AddUninstallEntry({"HKLM", "Steam", "Steam", "-", "Valve Corporation",
                     "\"" + std::string(R"(C:\Steam Here\uninstall.exe)") + "\""});
  std::string folder;
  EXPECT_EQ(FindUninstallEntry(1, "Steam", folder), 0);
  // The quotes are stripped and the text is cut at its last backslash, dropping uninstall.exe.
  EXPECT_EQ(folder, std::string(R"(C:\Steam Here)"));
}

TEST_F(UninstallRegistryTest, AnEmptyInstallLocationIsSkippedNotTheEndOfTheSearch) {
  // "A-Stale" enumerates before "Riot Game Riot_Client." under HKCU.
  AddUninstallEntry({"HKCU", "A-Stale", "Riot Client", "", "Riot Games, Inc", ""});
  std::string folder;
  // The stale entry sets the not-found result, but the scan goes on and finds the real one.
  EXPECT_EQ(FindUninstallEntry(3, "Riot Client", folder), 0);
  EXPECT_EQ(folder, std::string(R"(C:\Riot Games\Riot Client)"));
  // With nothing but empty locations the search ends in "not found".
  AddUninstallEntry({"HKLM", "Only", "Lonely Game", "", "", ""});
  // A root holding only entries with empty locations gives 1168, which differs from the 2012
  // returned when no entry matches at all.
  EXPECT_EQ(ScanUninstallKey(1, "Lonely Game", HKEY_LOCAL_MACHINE,
                             R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)", folder),
            1168);
}

TEST_F(UninstallRegistryTest, DisplayNamesOf260CharactersOrMoreCannotBeRead) {
  // 259 x's plus Z make 260 characters. With the terminating null the value overflows the
  // 260-character buffer and cannot be read, while the 259-character name below still fits.
  AddUninstallEntry(
      {"HKLM", "Long", std::string(259, 'x') + "Z", std::string(R"(C:\Long)"), "", ""});
  AddUninstallEntry(
      {"HKLM", "Fits", std::string(258, 'y') + "Z", std::string(R"(C:\Fits)"), "", ""});
  std::string folder;
  EXPECT_EQ(FindUninstallEntry(1, std::string(258, 'y') + "Z", folder), 0);
  EXPECT_EQ(FindUninstallEntry(1, std::string(259, 'x') + "Z", folder), 2012);
}

TEST_F(UninstallRegistryTest, MissingRootsAndEaKeyGiveTheOpeningError) {
  winsim::registry::DeleteKey(R"(HKLM\SOFTWARE)");
  winsim::registry::DeleteKey(R"(HKCU\Software)");
  std::string folder;
  testing::internal::CaptureStdout();
  // Every root fails to open, and FindUninstallEntry returns the last root's error; the message
  // below names that last path.
  EXPECT_EQ(FindUninstallEntry(1, "Steam", folder), ERROR_FILE_NOT_FOUND);
  // The "EA app" product is read from its own key under HKLM\SOFTWARE, which is gone too.
  EXPECT_EQ(FindUninstallEntry(4, "EA app", folder), ERROR_FILE_NOT_FOUND);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("can not open key: SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion"
                     "\\Uninstall\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("can not open EA app key: SOFTWARE\\Electronic Arts\\EA Desktop\n"),
            std::string::npos);
  EXPECT_TRUE(folder.empty());
}

TEST_F(UninstallRegistryTest, RiotPathsJoinTheFolderWithEachExecutable) {
  const auto adaption = game::Json::parse(
      R"([{"platform":"Steam"},{"platform":"RIOT","exeutable":["VALORANT.exe","a/b.exe"]}])");
  std::vector<std::string> paths;
  // Each executable is appended after the folder and a slash without any check, so a/b.exe keeps
  // its own slash.
  EXPECT_EQ(QueryRiotGamePath("VALORANT", adaption, paths), 0);
  const std::string folder = std::string(R"(C:\Riot Games\VALORANT\live)") + "/";
  EXPECT_EQ(paths, (std::vector<std::string>{folder + "VALORANT.exe", folder + "a/b.exe"}));
  EXPECT_NE(log_.Text().find("INFO QueryRiotGamePath: exes.size() 2"), std::string::npos);

  paths.clear();
  // A non-array adaption is an input error, 1, even though the game's folder was found first.
  EXPECT_EQ(QueryRiotGamePath("VALORANT", game::Json::object(), paths), 1);
  EXPECT_NE(log_.Text().find("ERROR QueryRiotGamePath: json error"), std::string::npos);
  // No uninstall entry fits this name for the Riot platform, so it gives 1168.
  EXPECT_EQ(QueryRiotGamePath("League of Legends", adaption, paths), 1168);
  // An entry for the platform without an executable list gives 1168.
  EXPECT_EQ(QueryRiotGamePath("VALORANT", game::Json::parse(R"([{"platform":"riot"}])"), paths),
            1168);
  // An element that is not an object makes the list malformed and gives 1.
  EXPECT_EQ(QueryRiotGamePath("VALORANT", game::Json::parse(R"([7])"), paths), 1);
  EXPECT_TRUE(paths.empty());
}

TEST_F(UninstallRegistryTest, EaExecutablesMustBeExistingFilesInsideTheGameFolder) {
  // A folder link that leads out of the game's folder; the machine has no Win32 call to make one.
  const std::wstring games = L"D:\\\x0418\x0433\x0440\x044B";  // D:\Игры
  // The link sits inside the game folder and points back at the folder holding it.
  std::filesystem::create_directory_symlink(
      winsim::testing::HostPathOf(games),
      winsim::testing::HostPathOf(games + L"\\Battlefield 2042\\up"));
  struct Case {
    std::string exe;
    int result;
  } cases[] = {
      {"BF2042.exe", 0},
      {R"(..\secret.exe)", 1168},
      {"sub/../../secret.exe", 1168},
      {(game_testing::kGames + R"(\secret.exe)"), 1168},
      {R"(\BF2042.exe)", 1168},
      {"missing.exe", 1168},
      {R"(up\secret.exe)", 1168},  // a link that leads out of the folder
      {"", 1168},
  };
  for (const Case& c : cases) {
    game::Json adaption = game::Json::array();
    adaption.push_back({{"platform", "EA"}, {"exeutable", {c.exe}}});
    std::vector<std::string> paths;
    // Only a relative name that resolves to an existing plain file below the folder passes; the
    // others are rejected with 1168 and no path.
    EXPECT_EQ(QueryEaAppGamePath("Battlefield", adaption, paths), c.result) << c.exe;
    if (c.result == 0) {
      EXPECT_EQ(
          paths,
          (std::vector<std::string>{(game_testing::kGames + R"(\Battlefield 2042\BF2042.exe)")}));
    } else {
      EXPECT_TRUE(paths.empty()) << c.exe;
    }
  }
  // The adaption is logged pretty-printed, with four-space indents, before any check is made.
  EXPECT_NE(log_.Text().find("INFO QueryEaAppGamePath: [\n    {\n        \"platform\": \"EA\""),
            std::string::npos)
      << log_.Text();
}

}  // namespace
