#include "game_fixture.h"

#include <gtest/gtest.h>
#include <plog/Init.h>
#include <plog/Logger.h>

#include "win/windows.h"
#include "winsim/registry.h"
#include "winsim/testing/machine_files.h"

namespace game_testing {

namespace {
std::wstring Wide(const std::string& utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  }
  return wide;
}
}  // namespace

void Plant(const std::string& path, const std::string& bytes) {
  winsim::testing::PlantFile(Wide(path), bytes);
}

void Remove(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ASSERT_TRUE(MoveFileExW(wide.c_str(), (wide + L".removed").c_str(), 0)) << path;
  } else {
    ASSERT_TRUE(DeleteFileW(wide.c_str())) << path;
  }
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

std::string SteamManifest(const std::string& appid, const std::string& name,
                          const std::string& installdir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid +
         "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + installdir +
         "\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"" + appid +
         "1\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"8170514547398217585\"\n\t\t\t\"size\"\t\t\"1\"\n"
         "\t\t}\n\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

std::string SteamLibraryEntry(const std::string& index, const std::string& path,
                              const std::string& apps) {
  return "\t\"" + index + "\"\n\t{\n\t\t\"path\"\t\t\"" + VdfEscaped(path) +
         "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"4617429346735465437\"\n"
         "\t\t\"totalsize\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n" +
         apps + "\t\t}\n\t}\n";
}

namespace {

void InstallSteam() {
  AddUninstallEntry({"HKLM32", "Steam", "Steam", kSteam, "Valve Corporation",
                     "\"" + kSteam + "\\uninstall.exe\""});
  Plant(kSteam + "\\steam.exe", "MZ");
  Plant(kSteamApps + "\\libraryfolders.vdf",
        "\"libraryfolders\"\n{\n" +
            SteamLibraryEntry("0", kSteam, "\t\t\t\"730\"\t\t\"36466397218\"\n") +
            SteamLibraryEntry("1", kSecondLibrary, "\t\t\t\"730\"\t\t\"1\"\n") +
            SteamLibraryEntry("2", kThirdLibrary, "\t\t\t\"4000\"\t\t\"2\"\n") + "}\n");
  // Every manifest here lies in the Steam folder's own steamapps, which is searched at any depth.
  Plant(kSteamApps + "\\appmanifest_228980.acf",
        SteamManifest("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
  Plant(kSteamApps + "\\appmanifest_730.acf",
        SteamManifest("730", "Counter-Strike 2", "Counter-Strike Global Offensive"));
  Plant(kSteamApps + "\\appmanifest_4000.acf", SteamManifest("4000", kSpiel, kSpiel));
  Plant(kSteamApps + "\\appmanifest_55.acf",
        SteamManifest("55", "Escaped \\\\Back\\\\slash", "Backslash Game"));
  for (const std::string& library : {kSteam, kSecondLibrary}) {
    Plant(
        library + "\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe",
        "MZ");
  }
  Plant(kThirdLibrary + "\\steamapps\\common\\" + kSpiel + "\\spiel.exe", "MZ");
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
  AddUninstallEntry({"HKLM32", "{A2FB1E1A-55D9-4511-A0BF-DEAD0493FBBC}", "Epic Games Launcher",
                     kEpicLauncher, "Epic Games, Inc.", ""});
  Plant(kEpicLauncher + "\\Launcher\\Portal\\Binaries\\Win64\\EpicGamesLauncher.exe", "MZ");
  Plant(kManifests + "\\0BROKEN.item", "{\"DisplayName\": \"Fortnite\", ");
  Plant(kManifests + "\\1F1A.item",
        Item("Fortnite", kFortnite, "FortniteGame/Binaries/Win64/FortniteLauncher.exe", "fn",
             "4fe75bbc5a674f4f9b356b5c90567da5", "Fortnite"));
  Plant(kManifests + "\\Pending\\2B2B.item",
        Item("Rocket League\xC2\xAE", R"(D:\Epic Games\rocketleague\)",
             "Binaries/Win64/RocketLeague.exe", "9773aa1aa54f4f7b80e44bef04986cea",
             "530145df28a24424923f5828cc9031a1", "Sugar"));
  Plant(kManifests + "\\3C3C.item",
        Item("Tom & Jerry? #1", R"(C:\Program Files\Epic Games\TJ)", "tj.exe",
             "ns&action=uninstall", "id?x=1#frag", "App Name"));
  Plant(kManifests + "\\notes.txt", "{}");
}

void InstallRiot() {
  AddUninstallEntry(
      {"HKCU", "Riot Game Riot_Client.", "Riot Client", kRiotClient, "Riot Games, Inc", ""});
  Plant(kRiotClient + "\\RiotClientServices.exe", "MZ");
  AddUninstallEntry(
      {"HKCU", "Riot Game valorant.live", "VALORANT", kValorant, "Riot Games, Inc", ""});
  AddUninstallEntry(
      {"HKLM", "Riot Game valorant.live", "VALORANT", R"(C:\Old\VALORANT)", "Riot Games, Inc", ""});
  AddUninstallEntry({"HKLM", "Riot Game league_of_legends.live", "League of Legends",
                     R"(C:\Riot Games\League of Legends)", "Someone Else", ""});
}

void InstallEa() {
  SetEaAppKey(kEaApp);
  Plant(kEaApp + "EA Desktop\\EALauncher.exe", "MZ");
  AddUninstallEntry(
      {"HKLM32", "{B2042}", "Battlefield\xE2\x84\xA2 2042", kBattlefield, "Electronic Arts", ""});
  Plant(kBattlefield + "\\BF2042.exe", "MZ");
  Plant(kGames + "\\secret.exe", "MZ");
}

}  // namespace

void InstallLaunchers() {
  winsim::testing::AddDrive(L'D');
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
