// "openGame" as the Flutter application sends it, through the plugin host: each game description
// against the launcher fixtures gives the start the shell recorded, or false and nothing started.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "plugin_testing.h"
#include "winsim/machine.h"
#include "winsim/shell_log.h"
#include "winsim/testing/machine_files.h"

namespace {

// Runs one script line in a fresh plugin host, which takes Windows paths; the host's output.
std::string RunHost(const std::string& line) {
  // Each call writes the single line to the same script file on the simulated C: drive and starts
  // a new host that reads it by its Windows path. Every table row therefore runs in a process of
  // its own.
  const std::filesystem::path bin = plugin_testing::BinDir();
  winsim::testing::PlantFile(L"C:\\OpenGame\\script.txt", line + "\n");
  const std::wstring data = winsim::testing::WindowsPathOf(bin / "data");
  // The data folder's wide path is narrowed one character at a time, which is only correct while
  // that path is ASCII. Standard error is discarded, so only the host's standard output is
  // searched.
  const std::string command =
      "'" + (bin / "plugin_host").string() + "' --plugin tunvel_plugin --data '" +
      std::string(data.begin(), data.end()) + "' --script 'C:\\OpenGame\\script.txt' 2>/dev/null";
  // When popen fails, the output stays empty, and the caller's find for the answer line then
  // fails.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The plugin log sits in the interactive user's local Temp folder under ORVANE\Log. An absent file
// gives an empty text, so a missing log fails the caller's EXPECT instead of throwing.
std::string PluginLog() {
  const std::wstring log =
      L"C:\\Users\\" +
      std::wstring(winsim::kInteractiveUser.begin(), winsim::kInteractiveUser.end()) +
      L"\\AppData\\Local\\Temp\\ORVANE\\Log\\tunvel_plugin.log";
  return winsim::testing::MachineFileExists(log) ? winsim::testing::ReadMachineFile(log) : "";
}

// One table row. file, parameters and directory are the start the shell must record, checked only
// when launched is true. log_line may appear anywhere in the plugin log.
struct Launch {
  const char* what;
  std::string description;
  bool launched;
  std::string file, parameters, directory;
  std::string log_line;  // a line the plugin log must hold
};

class OpenGameRoad : public winsim::testing::MachineTest {
 protected:
  // The launcher fixtures are installed before each test on the fresh machine, so every
  // description is resolved against the same installed games.
  void SetUp() override { game_testing::InstallLaunchers(); }
};

TEST_F(OpenGameRoad, DescriptionsGiveTheRecordedStartOrFalse) {
  const std::string steam = std::string(R"(C:\Program Files (x86)\Steam\steam.exe)");
  const std::string epic = std::string(
      R"(C:\Program Files (x86)\Epic Games\Launcher\Portal\Binaries\Win64\EpicGamesLauncher.exe)");
  // The mix of a backslash folder with "/RiotClientServices.exe" matches, character for character,
  // the file the shell recorded.
  const std::string riot = std::string(R"(C:\Riot Games\Riot Client)") + "/RiotClientServices.exe";
  const std::string bf = (game_testing::kGames + R"(\Battlefield 2042)");
  // The key is spelled "exeutable", as the descriptions carry it. This fragment is spliced into
  // several rows.
  const std::string cs2 = R"("exeutable":["game\\bin\\win64\\cs2.exe"])";
  const std::vector<Launch> table = {
      {"steam, any case",
       R"({"name":"Counter-Strike 2","adaption":[{"platform":"sTEAM",)" + cs2 +
           R"(,"start cmd":"-applaunch 730"}]})",
       true, steam, "-applaunch 730", "", "QueryGamePathFromConfig() platform: 1"},
      {"steam, second library only",
       R"({"name":"Spiel )"
       "\xC3\x9C"
       R"(ber Alles","adaption":[{"platform":"Steam","exeutable":["spiel.exe"],"start cmd":"-applaunch 4000"}]})",
       true, steam, "-applaunch 4000", "",
       "steamapps\\common\\Spiel \xC3\x9C"
       "ber Alles\\spiel.exe"},
      {"epic fails, steam launches",
       R"({"name":"Counter-Strike 2","adaption":[{"platform":"Epic"},{"platform":"Steam",)" + cs2 +
           R"(,"start cmd":"-x"}]})",
       true, steam, "-x", "", "query epic platform ret 1168"},
      {"epic", R"({"name":"Fortnite","adaption":[{"platform":"Epic"}]})", true, epic,
       "com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3AFortnite"
       "?action=launch&silent=true",
       "", "QueryGamePathFromConfig() platform: 2"},
      {"epic, reserved characters encoded",
       R"({"name":"Tom & Jerry","adaption":[{"platform":"Epic"}]})", true, epic,
       "com.epicgames.launcher://apps/ns%26action%3Duninstall%3Aid%3Fx%3D1%23frag%3AApp%20Name"
       "?action=launch&silent=true",
       "", "Params: com.epicgames.launcher://apps/ns%26action"},
      {"riot from the current user's entry",
       R"({"name":"VALORANT","adaption":[{"platform":"Riot","exeutable":["VALORANT.exe"],"start cmd":"--launch-product=valorant --launch-patchline=live"}]})",
       true, riot, "--launch-product=valorant --launch-patchline=live", "",
       "    " + std::string(R"(C:\Riot Games\VALORANT\live)") + "/VALORANT.exe"},
      {"ea runs the game in its folder",
       R"({"name":"Battlefield","adaption":[{"platform":"EA","exeutable":["BF2042.exe"]}]})", true,
       bf + "\\BF2042.exe", "", bf, "WorkingDir: " + bf},
      {"ea executable outside the folder",
       R"({"name":"Battlefield","adaption":[{"platform":"EA","exeutable":["..\\secret.exe"]}]})",
       false, "", "", "", "GAME NOT INSTALLED"},
      {"ea absolute executable",
       R"({"name":"Battlefield","adaption":[{"platform":"EA","exeutable":[")" +
           game_testing::VdfEscaped((game_testing::kGames + R"(\secret.exe)")) + R"("]}]})",
       false, "", "", "", "GAME NOT INSTALLED"},
      {"riot publisher filter", R"({"name":"League of Legends","adaption":[{"platform":"Riot"}]})",
       false, "", "", "", "query Riot platform ret 1168"},
      {"empty name", R"({"name":"","adaption":[{"platform":"Epic"},{"platform":"Riot"}]})", false,
       "", "", "", "GAME NOT INSTALLED"},
      {"steam name with trailing blank",
       R"({"name":"Counter-Strike 2 ","adaption":[{"platform":"Steam",)" + cs2 + "}]}", false, "",
       "", "", "query steam platform ret 1168"},
      {"unknown platform", R"({"name":"Counter-Strike 2","adaption":[{"platform":"Steam "}]})",
       false, "", "", "", "invalid platform param: Steam "},
      {"empty adaption", R"({"name":"Counter-Strike 2","adaption":[]})", false, "", "", "",
       "GAME NOT INSTALLED"},
      {"not JSON", R"({"name":)", false, "", "", "", "JSON PARSE EXCEPTION: "},
      {"control character in start cmd",
       R"({"name":"Counter-Strike 2","adaption":[{"platform":"Steam",)" + cs2 +
           R"(,"start cmd":"-applaunch 730\r\n+exec evil"}]})",
       false, "", "", "", "query params fail"},
      {"steam start cmd missing",
       R"({"name":"Counter-Strike 2","adaption":[{"platform":"Steam",)" + cs2 + "}]}", false, "",
       "", "", "query params fail"},
  };
  // recorded counts the shell starts so far, because the execution log keeps growing across hosts
  // within the test. A launched row must add exactly one entry and a refused row none.
  std::size_t recorded = 0;
  for (const Launch& c : table) {
    // The description is put between single quotes on the script line, so the table's descriptions
    // hold none themselves.
    const std::string out = RunHost("call vpn openGame '" + c.description + "'");
    EXPECT_NE(
        out.find(std::string("vpn.openGame -> success ") + (c.launched ? "true" : "false") + "\n"),
        std::string::npos)
        << c.what << "\n"
        << out;
    const auto shell = winsim::shell::ExecutionLog();
    if (c.launched) {
      ASSERT_EQ(shell.size(), recorded + 1) << c.what;
      // Only the newest entry is compared, since the earlier ones were checked by their own rows.
      const winsim::shell::Execution& e = shell.back();
      EXPECT_EQ(e.verb, "open") << c.what;
      EXPECT_EQ(e.file, c.file) << c.what;
      EXPECT_EQ(e.parameters, c.parameters) << c.what;
      EXPECT_EQ(e.directory, c.directory) << c.what;
      EXPECT_EQ(e.show, 5) << c.what;
      ++recorded;
    } else {
      EXPECT_EQ(shell.size(), recorded) << c.what << ": nothing may start";
    }
    const std::string log = PluginLog();
    EXPECT_NE(log.find(c.log_line), std::string::npos) << c.what << "\n" << log;
  }
  // The refused text appears only inside the description's own line.
  const std::string log = PluginLog();
  const std::size_t at = log.find("+exec evil");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find("+exec evil", at + 1), std::string::npos) << log;
  EXPECT_NE(log.rfind("openGame param: ", at), std::string::npos);
}

// A missing argument, a number and null all answer false. The log holds the "===== openGame"
// marker but no "openGame param" line, so these calls are refused before the parameter is logged,
// and the shell records nothing.
TEST_F(OpenGameRoad, WithoutAStringArgumentTheAnswerIsFalse) {
  for (const char* argument : {"", " 5", " null"}) {
    const std::string out = RunHost(std::string("call vpn openGame") + argument);
    EXPECT_NE(out.find("vpn.openGame -> success false\n"), std::string::npos) << out;
  }
  const std::string log = PluginLog();
  EXPECT_NE(log.find("===== openGame"), std::string::npos);
  EXPECT_EQ(log.find("openGame param"), std::string::npos);
  EXPECT_TRUE(winsim::shell::ExecutionLog().empty());
}

}  // namespace
