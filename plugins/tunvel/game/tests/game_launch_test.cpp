#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/game_launch.h"
#include "game_fixture.h"
#include "winsim/testing/machine_files.h"
#include "winsim/registry.h"
#include "winsim/shell_log.h"

namespace {

namespace fs = std::filesystem;

class GameLaunchTest : public game_testing::GameTest {};

TEST_F(GameLaunchTest, LauncherPathsFollowTheTable) {
  struct Case {
    int platform;
    int result;
    std::string launcher;
  } cases[] = {
      {1, 0, std::string(R"(C:\Program Files (x86)\Steam\steam.exe)")},
      {2, 0,
       std::string(
           R"(C:\Program Files (x86)\Epic Games\Launcher\Portal\Binaries\Win64\EpicGamesLauncher.exe)")},
      {3, 0, std::string(R"(C:\Riot Games\Riot Client)") + "/RiotClientServices.exe"},
      {4, 0, std::string(R"(C:\Program Files\Electronic Arts\EA Desktop\EALauncher.exe)")},
      {0, 1168, ""},
      {5, 1168, ""},
  };
  for (const Case& c : cases) {
    std::string launcher;
    EXPECT_EQ(QueryPlatformLauncherPath(c.platform, launcher), c.result) << c.platform;
    EXPECT_EQ(launcher, c.launcher);
  }
  // A Riot Client folder that already ends in "/" gets no second one.
  game_testing::AddUninstallEntry(
      {"HKCU", "Riot Game Riot_Client.", "Riot Client", "D:/Riot Client/", "Riot Games", ""});
  std::string launcher;
  EXPECT_EQ(QueryPlatformLauncherPath(3, launcher), 0);
  EXPECT_EQ(launcher, "D:/Riot Client/RiotClientServices.exe");
  winsim::registry::DeleteKey(R"(HKLM\SOFTWARE\WOW6432Node)");
  launcher.clear();
  EXPECT_EQ(QueryPlatformLauncherPath(1, launcher), 1168);
  EXPECT_EQ(launcher, "");
}

TEST_F(GameLaunchTest, LaunchParametersPerPlatform) {
  const std::string description =
      R"({"name":"Battlefield)"
      "\xE2\x84\xA2"
      R"( 2042","adaption":[{"platform":"Epic"},{"platform":"steam","start cmd":"-applaunch 730"},)"
      R"({"platform":"Riot","start cmd":"--launch-product=valorant"},)"
      R"({"platform":"ea","exeutable":["BF2042.exe"]}]})";
  struct Case {
    int platform;
    int result;
    std::string cmd;
  } cases[] = {
      {1, 0, "-applaunch 730"},
      {3, 0, "--launch-product=valorant"},
      {4, 0,
       (game_testing::kGames + R"(\Battlefield 2042)") + "|" +
           (game_testing::kGames + R"(\Battlefield 2042\BF2042.exe)")},
      {2, 1168, ""},  // no Epic item holds the name
  };
  for (const Case& c : cases) {
    std::string cmd;
    EXPECT_EQ(QueryGameLaunchParam(description, c.platform, cmd), c.result) << c.platform;
    EXPECT_EQ(cmd, c.cmd);
  }
  std::string cmd;
  EXPECT_EQ(QueryGameLaunchParam(R"({"name":"Fortnite","adaption":[{"platform":"EPIC"}]})", 2, cmd),
            0);
  EXPECT_EQ(cmd,
            "com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3AFortnite"
            "?action=launch&silent=true");
  cmd.clear();
  EXPECT_EQ(QueryGameLaunchParam("{", 1, cmd), 1359);
  EXPECT_NE(log_.Text().find("ERROR QueryGameLaunchParam: JSON PARSE EXCEPTION: "),
            std::string::npos);
}

TEST_F(GameLaunchTest, StartCmdWithAControlCharacterIsRefusedWithoutLoggingIt) {
  for (const char* start : {"-applaunch 730\\r\\n-evil", "a\\u0000b", "tab\\there", "del\\u007f"}) {
    std::string cmd;
    const std::string description =
        std::string(R"({"name":"x","adaption":[{"platform":"Steam","start cmd":")") + start +
        "\"}]}";
    EXPECT_EQ(QueryGameLaunchParam(description, 1, cmd), 1168) << start;
    EXPECT_EQ(cmd, "");
  }
  EXPECT_EQ(log_.Text().find("-evil"), std::string::npos);
  std::string cmd;
  EXPECT_EQ(QueryGameLaunchParam(R"({"name":"x","adaption":[{"platform":"Riot"}]})", 3, cmd), 1168);
  EXPECT_EQ(QueryGameLaunchParam(R"({"name":"x","adaption":[{"platform":"Riot","start cmd":5}]})",
                                 3, cmd),
            1168);
}

TEST_F(GameLaunchTest, StartCmdLongerThanACommandLineIsRefused) {
  // Cyrillic letters take two bytes and one UTF-16 unit: the limit counts what Windows counts.
  std::string cyrillic;
  for (int i = 0; i < 20000; ++i) cyrillic += "\xD0\x98";
  struct Case {
    const char* what;
    std::string start;
    int result;
  } cases[] = {
      {"a whole command line", std::string(32767, 'a'), 0},
      {"one character more", std::string(32768, 'a'), 1168},
      {"a megabyte", std::string(1 << 20, 'a'), 1168},
      {"40,000 bytes of 20,000 characters", cyrillic, 0},
  };
  for (const Case& c : cases) {
    for (const char* platform : {"Steam", "Riot"}) {
      std::string cmd;
      const std::string description = std::string(R"({"name":"x","adaption":[{"platform":")") +
                                      platform + R"(","start cmd":")" + c.start + "\"}]}";
      EXPECT_EQ(QueryGameLaunchParam(description, platform[0] == 'S' ? 1 : 3, cmd), c.result)
          << c.what << " " << platform;
      EXPECT_EQ(cmd, c.result == 0 ? c.start : "") << c.what;
    }
  }
  EXPECT_NE(log_.Text().find("ERROR QueryGameLaunchParam: start cmd too long"), std::string::npos);
}

TEST_F(GameLaunchTest, DescriptionNestedPastTheLimitIsRefusedAsNotJson) {
  // About 100 KB: a copy of "adaption" would recurse once per level.
  const std::string deep = std::string(48000, '[') + std::string(48000, ']');
  const std::string description = R"({"name":"Counter-Strike 2","adaption":)" + deep + "}";
  std::vector<std::string> paths;
  int platform = 0;
  EXPECT_EQ(QueryGamePathFromConfig(description, paths, platform), 1359);
  std::string cmd;
  EXPECT_EQ(QueryGameLaunchParam(description, 1, cmd), 1359);
  EXPECT_FALSE(game::OpenGame(description));
  EXPECT_NE(log_.Text().find("ERROR QueryGamePathFromConfig: JSON PARSE EXCEPTION: "),
            std::string::npos);
  EXPECT_TRUE(winsim::shell::ExecutionLog().empty());
}

TEST_F(GameLaunchTest, OutsideTextIsLoggedWithItsControlCharactersEscaped) {
  game_testing::Plant(
      game_testing::kManifests + "\\9F.item",
      R"({"DisplayName":"Forged","InstallLocation":"C:\\G\r\nINFO forged","LaunchExecutable":)"
      R"("g.exe\r\nINFO forged","MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i",)"
      R"("MainGameAppName":"a"})");
  EXPECT_FALSE(game::OpenGame("{\"name\":\"Forged\"}\r\nINFO forged\x7f\xC2\x85"));
  EXPECT_TRUE(game::OpenGame(
      R"({"name":"Forged","adaption":[{"platform":"Steam\r\nINFO forged"},{"platform":"Epic"}]})"));
  const std::string log = log_.Text();
  for (const std::string& line : log_.lines()) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC2\x85"), std::string::npos) << line;
  }
  for (const char* escaped : {
           "openGame param: {\"name\":\"Forged\"}\\r\\nINFO forged\\x7F\\u0085",
           "invalid platform param: Steam\\r\\nINFO forged",
           "    C:\\G\\r\\nINFO forged/g.exe\\r\\nINFO forged",
       }) {
    EXPECT_NE(log.find(escaped), std::string::npos) << escaped << "\n" << log;
  }
}

TEST_F(GameLaunchTest, FirstLauncherWhoseLookupSucceedsWins) {
  struct Case {
    std::string adaption;
    int result;
    int platform;
  } cases[] = {
      {R"([{"platform":"Epic"},{"platform":"STEAM","exeutable":["game\\bin\\win64\\cs2.exe"]}])", 0,
       1},
      {R"({"x":{"platform":"Riot"},"y":{"platform":"sTeAm","exeutable":["game\\bin\\win64\\cs2.exe"]}})",
       1, 1},
      {R"([])", 1168, 0},
      {"null", 1168, 0},
      {R"([{"platform":"Steam "}])", 1168, 0},
      {R"([{"platform":"Origin"},{"platform":"Epic"}])", 1168, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    int platform = 0;
    const std::string description = R"({"name":"Counter-Strike 2","adaption":)" + c.adaption + "}";
    EXPECT_EQ(QueryGamePathFromConfig(description, paths, platform), c.result) << c.adaption;
    EXPECT_EQ(platform, c.platform) << c.adaption;
  }
  const std::string log = log_.Text();
  EXPECT_NE(log.find("INFO QueryGamePathFromConfig: query epic platform\n"
                     "INFO QueryGamePathFromConfig: query epic platform ret 1168\n"
                     "INFO QueryGamePathFromConfig: query steam platform\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR QueryGamePathFromConfig: invalid platform param: Steam \n"),
            std::string::npos);
  std::vector<std::string> paths;
  int platform = 0;
  EXPECT_EQ(QueryGamePathFromConfig("{\"name\":", paths, platform), 1359);
  EXPECT_EQ(QueryGamePathFromConfig(R"({"name":"a"} // c)", paths, platform), 1359);
  EXPECT_EQ(QueryGamePathFromConfig(R"({"name":5,"adaption":[]})", paths, platform), 1);
}

TEST_F(GameLaunchTest, OpenGameLogsEachStepUnderTheMethodHandler) {
  EXPECT_TRUE(game::OpenGame(
      R"({"name":"Counter-Strike 2","adaption":[{"platform":"Steam","exeutable":["game\\bin\\win64\\cs2.exe"],"start cmd":"-applaunch 730"}]})"));
  const std::string h = "INFO vpn::TunvelPlugin::HandleMethodCall: ";
  const std::string tail =
      R"(\steamapps\common\Counter-Strike Global Offensive\game\bin\win64\cs2.exe)";
  const std::string steam = std::string(R"(C:\Program Files (x86)\Steam)");
  const std::vector<std::string> expected = {
      h + "QueryGamePathFromConfig() ret: 0",
      h + "QueryGamePathFromConfig() path: ",
      h + "    " + steam + tail,
      h + "    " + std::string(R"(D:\SteamLibrary)") + tail,
      h + "QueryGamePathFromConfig() platform: 1",
      h + "-----------",
      h + "QueryPlatformLauncherPath() ret 0",
      h + "QueryPlatformLauncherPath() launcher: " + steam + "\\steam.exe",
      h + "-----------",
      h + "QueryGameLaunchParam() ret 0",
      h + "QueryGameLaunchParam() cmd -applaunch 730",
      h + "ExecPath: " + steam + "\\steam.exe",
      h + "WorkingDir: ",
      h + "Params: -applaunch 730",
  };
  const std::vector<std::string>& lines = log_.lines();
  auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_NE(first, lines.end()) << log_.Text();
  EXPECT_EQ(std::vector<std::string>(first, lines.end()), expected) << log_.Text();
  const auto shell = winsim::shell::ExecutionLog();
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].file, steam + "\\steam.exe");
}

// Launcher files and registry values as the launchers write them: Windows paths, a library and
// a game on D:, folder names outside the ANSI code page (Игры, Über). Through the ANSI functions
// those names would turn into '?' or into other letters, and nothing would be found or started.
TEST_F(GameLaunchTest, EveryLauncherEndsInTheRecordedShellStart) {
  struct Case {
    const char* what;
    std::string description;
    std::string file, parameters, directory;
  } cases[] = {
      {"steam, game in D:\\Игры\\Steam",
       R"({"name":")" + game_testing::kSpiel +
           R"(","adaption":[{"platform":"Steam","exeutable":["spiel.exe"],"start cmd":"-applaunch 4000"}]})",
       game_testing::kSteam + "\\steam.exe", "-applaunch 4000", ""},
      {"epic", R"({"name":"Rocket League","adaption":[{"platform":"Epic"}]})",
       game_testing::kEpicLauncher + R"(\Launcher\Portal\Binaries\Win64\EpicGamesLauncher.exe)",
       "com.epicgames.launcher://apps/9773aa1aa54f4f7b80e44bef04986cea%3A"
       "530145df28a24424923f5828cc9031a1%3ASugar?action=launch&silent=true",
       ""},
      {"riot",
       R"({"name":"VALORANT","adaption":[{"platform":"Riot","exeutable":["VALORANT.exe"],"start cmd":"--launch-product=valorant"}]})",
       game_testing::kRiotClient + "/RiotClientServices.exe", "--launch-product=valorant", ""},
      {"ea, game in D:\\Игры",
       R"({"name":"Battlefield","adaption":[{"platform":"EA","exeutable":["BF2042.exe"]}]})",
       game_testing::kBattlefield + "\\BF2042.exe", "", game_testing::kBattlefield},
  };
  std::size_t started = 0;
  for (const Case& c : cases) {
    EXPECT_TRUE(game::OpenGame(c.description)) << c.what << "\n" << log_.Text();
    const auto shell = winsim::shell::ExecutionLog();
    ASSERT_EQ(shell.size(), ++started) << c.what;
    EXPECT_EQ(shell.back().file, c.file) << c.what;
    EXPECT_EQ(shell.back().parameters, c.parameters) << c.what;
    EXPECT_EQ(shell.back().directory, c.directory) << c.what;
    EXPECT_EQ(shell.back().show, 5) << c.what;  // SW_SHOW
  }
  EXPECT_NE(log_.Text().find("    D:\\Epic Games\\rocketleague\\/Binaries/Win64/RocketLeague.exe"),
            std::string::npos);
  EXPECT_NE(log_.Text().find("    " + game_testing::kThirdLibrary + "\\steamapps\\common\\" +
                             game_testing::kSpiel + "\\spiel.exe"),
            std::string::npos)
      << log_.Text();
}

TEST_F(GameLaunchTest, ShellRefusalIsLoggedWithTheLastError) {
  game_testing::Remove(game_testing::kSteam + "\\steam.exe");
  EXPECT_FALSE(game::OpenGame(
      R"({"name":"Counter-Strike 2","adaption":[{"platform":"Steam","exeutable":["game\\bin\\win64\\cs2.exe"],"start cmd":""}]})"));
  EXPECT_EQ(log_.lines().back(), "ERROR vpn::TunvelPlugin::HandleMethodCall: ShellExecuteA error2");
  EXPECT_TRUE(winsim::shell::ExecutionLog().empty());
}

TEST_F(GameLaunchTest, ConfigPathNamesThePlatformFileBesideTheExecutable) {
  struct Case {
    int platform;
    int result;
    const char* end;
  } cases[] = {{1, 0, "\\config\\Steam.json"}, {2, 0, "\\config\\Epic.json"},
               {3, 0, "\\config\\Riot.json"},  {4, 0, "\\config\\EA.json"},
               {5, 1168, "\\config"},          {0, 1168, "\\config"}};
  // The test program's own folder, by its Windows path.
  const std::wstring wide =
      winsim::testing::WindowsPathOf(fs::canonical("/proc/self/exe").parent_path());
  std::string folder;
  for (wchar_t c : wide) folder += static_cast<char>(c);  // Z:\work\... is ASCII
  for (const Case& c : cases) {
    std::string path = "replaced";
    EXPECT_EQ(GetGameConfigPath(c.platform, path), c.result);
    EXPECT_EQ(path, folder + c.end);
  }
}

}  // namespace
