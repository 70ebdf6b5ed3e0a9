#include "game_fixture.h"

#include <plog/Init.h>
#include <plog/Logger.h>

#include <fstream>

#include "winsim/machine.h"
#include "winsim/registry.h"

namespace game_testing {
namespace fs = std::filesystem;

std::string WinPath(const std::string& relative) {
  return winsim::DriveRoot().string() + "\\" + relative;
}

fs::path HostPath(const std::string& relative) {
  std::string text = relative;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return winsim::DriveRoot() / text;
}

void Plant(const std::string& relative, const std::string& bytes) {
  const fs::path path = HostPath(relative);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string VdfEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\\') out += c;
  }
  return out;
}

void AddUninstallEntry(const UninstallEntry& e) {
  std::string root;
  if (e.root == "HKCU") {
    root = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\)";
  } else if (e.root == "HKLM") {
    root = R"(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\)";
  } else {
    root = R"(HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\)";
  }
  const std::string key = root + e.key;
  winsim::registry::CreateKey(key);
  auto set = [&key](const char* name, const std::string& text) {
    winsim::registry::Value v;
    v.name = name;
    v.text = text;
    winsim::registry::SetValue(key, v);
  };
  if (!e.display_name.empty()) set("DisplayName", e.display_name);
  if (e.install_location != "-") set("InstallLocation", e.install_location);
  if (!e.publisher.empty()) set("Publisher", e.publisher);
  if (!e.uninstall_string.empty()) set("UninstallString", e.uninstall_string);
}

void SetEaAppKey(const std::string& install_location) {
  winsim::registry::Value v;
  v.name = "InstallLocation";
  v.text = install_location;
  winsim::registry::SetValue(R"(HKLM\SOFTWARE\Electronic Arts\EA Desktop)", v);
}

namespace {

const char kSteam[] = R"(Program Files (x86)\Steam)";
const char kLibrary[] = R"(Games\SteamLibrary)";

std::string Manifest(const std::string& appid, const std::string& name,
                     const std::string& installdir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid +
         "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + installdir +
         "\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"" + appid +
         "1\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"8170514547398217585\"\n\t\t\t\"size\"\t\t\"1\"\n"
         "\t\t}\n\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

void InstallSteam() {
  AddUninstallEntry({"HKLM32", "Steam", "Steam", WinPath(kSteam), "Valve Corporation",
                     "\"" + WinPath(std::string(kSteam) + "\\uninstall.exe") + "\""});
  Plant(std::string(kSteam) + "\\steam.exe", "MZ");
  Plant(std::string(kSteam) + "\\steamapps\\libraryfolders.vdf",
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + VdfEscaped(WinPath(kSteam)) +
            "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"4617429346735465437\"\n"
            "\t\t\"apps\"\n\t\t{\n\t\t\t\"730\"\t\t\"36466397218\"\n\t\t}\n\t}\n"
            "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
            VdfEscaped(WinPath(kLibrary)) +
            "\"\n\t\t\"label\"\t\t\"Games\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"730\"\t\t\"1\"\n"
            "\t\t\t\"4000\"\t\t\"2\"\n\t\t}\n\t}\n}\n");
  // Manifests are read from the Steam folder's own steamapps only, at any depth.
  Plant(std::string(kSteam) + "\\steamapps\\appmanifest_228980.acf",
        Manifest("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
  Plant(std::string(kSteam) + "\\steamapps\\appmanifest_730.acf",
        Manifest("730", "Counter-Strike 2", "Counter-Strike Global Offensive"));
  Plant(std::string(kSteam) + "\\steamapps\\appmanifest_4000.acf", Manifest("4000",
                                                                            "Spiel \xC3\x9C"
                                                                            "ber Alles",
                                                                            "Spiel \xC3\x9C"
                                                                            "ber Alles"));
  Plant(std::string(kSteam) + "\\steamapps\\appmanifest_55.acf",
        Manifest("55", "Escaped \\\\Back\\\\slash", "Backslash Game"));
  for (const std::string& library : {std::string(kSteam), std::string(kLibrary)}) {
    Plant(
        library + "\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe",
        "MZ");
  }
  Plant(std::string(kLibrary) +
            "\\steamapps\\common\\Spiel \xC3\x9C"
            "ber Alles\\spiel.exe",
        "MZ");
}

std::string Item(const std::string& display, const std::string& location, const std::string& exe,
                 const std::string& ns, const std::string& id, const std::string& app) {
  return "{\n\t\"FormatVersion\": 0,\n\t\"DisplayName\": \"" + display +
         "\",\n\t\"InstallLocation\": \"" + VdfEscaped(location) +
         "\",\n\t\"LaunchExecutable\": \"" + exe + "\",\n\t\"MainGameCatalogNamespace\": \"" + ns +
         "\",\n\t\"MainGameCatalogItemId\": \"" + id + "\",\n\t\"MainGameAppName\": \"" + app +
         "\"\n}\n";
}

void InstallEpic() {
  const std::string launcher = R"(Program Files (x86)\Epic Games)";
  AddUninstallEntry({"HKLM32", "{A2FB1E1A-55D9-4511-A0BF-DEAD0493FBBC}", "Epic Games Launcher",
                     WinPath(launcher), "Epic Games, Inc.", ""});
  Plant(launcher + "\\Launcher\\Portal\\Binaries\\Win64\\EpicGamesLauncher.exe", "MZ");
  const std::string manifests = R"(ProgramData\Epic\EpicGamesLauncher\Data\Manifests\)";
  Plant(manifests + "0BROKEN.item", "{\"DisplayName\": \"Fortnite\", ");
  Plant(manifests + "1F1A.item", Item("Fortnite", WinPath("Epic Games\\Fortnite"),
                                      "FortniteGame/Binaries/Win64/FortniteLauncher.exe", "fn",
                                      "4fe75bbc5a674f4f9b356b5c90567da5", "Fortnite"));
  Plant(manifests + "Pending\\2B2B.item",
        Item("Rocket League\xC2\xAE", WinPath("Epic Games\\rocketleague\\"),
             "Binaries/Win64/RocketLeague.exe", "9773aa1aa54f4f7b80e44bef04986cea",
             "530145df28a24424923f5828cc9031a1", "Sugar"));
  Plant(manifests + "3C3C.item", Item("Tom & Jerry? #1", WinPath("Epic Games\\TJ"), "tj.exe",
                                      "ns&action=uninstall", "id?x=1#frag", "App Name"));
  Plant(manifests + "notes.txt", "{}");
}

void InstallRiot() {
  AddUninstallEntry({"HKCU", "Riot Game Riot_Client.", "Riot Client",
                     WinPath("Riot Games\\Riot Client"), "Riot Games, Inc", ""});
  Plant("Riot Games\\Riot Client\\RiotClientServices.exe", "MZ");
  AddUninstallEntry({"HKCU", "Riot Game valorant.live", "VALORANT",
                     WinPath("Riot Games\\VALORANT\\live"), "Riot Games, Inc", ""});
  AddUninstallEntry({"HKLM", "Riot Game valorant.live", "VALORANT", WinPath("Old\\VALORANT"),
                     "Riot Games, Inc", ""});
  AddUninstallEntry({"HKLM", "Riot Game league_of_legends.live", "League of Legends",
                     WinPath("Riot Games\\League of Legends"), "Someone Else", ""});
}

void InstallEa() {
  SetEaAppKey(WinPath("Program Files\\Electronic Arts\\"));
  Plant("Program Files\\Electronic Arts\\EA Desktop\\EALauncher.exe", "MZ");
  AddUninstallEntry({"HKLM32", "{B2042}", "Battlefield\xE2\x84\xA2 2042",
                     WinPath("Games\\Battlefield 2042"), "Electronic Arts", ""});
  Plant("Games\\Battlefield 2042\\BF2042.exe", "MZ");
  Plant("Games\\secret.exe", "MZ");
}

}  // namespace

void InstallLaunchers() {
  winsim::EnsureMachineTree();
  InstallSteam();
  InstallEpic();
  InstallRiot();
  InstallEa();
}

namespace {
LogCapture* g_capture = nullptr;  // the live capture, for the one appender the logger holds

class Forward : public plog::IAppender {
 public:
  void write(const plog::Record& record) override {
    if (g_capture != nullptr) g_capture->write(record);
  }
};
}  // namespace

LogCapture::LogCapture() {
  static Forward forward;
  static bool once = (plog::init(plog::debug, &forward), true);
  (void)once;
  g_capture = this;
}

LogCapture::~LogCapture() { g_capture = nullptr; }

void LogCapture::write(const plog::Record& record) {
  const char* severity = record.getSeverity() == plog::error  ? "ERROR"
                         : record.getSeverity() == plog::info ? "INFO"
                                                              : "OTHER";
  lines_.push_back(std::string(severity) + " " + record.getFunc() + ": " + record.getMessage());
}

std::string LogCapture::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

void GameTest::SetUp() { InstallLaunchers(); }

}  // namespace game_testing
