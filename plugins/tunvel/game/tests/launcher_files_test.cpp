/*
 * Tests the launcher lookups against a simulated Windows machine that game_testing::GameTest
 * prepares. They cover the quoted-value reader for library and manifest text, QuerySteamGamePath
 * across the library list, QueryEpicGamePath and QueryEpicLaunchUri over the manifest items, and
 * game::OpenGame for the launch that follows a find. Each test starts from the fixture's planted
 * files, may replace or remove some with Plant and Remove, and checks the return code, the paths
 * appended, and what the lookup printed to stdout or stderr or logged through log_. In these tests
 * a found game gives 0 and an absent one 1168. A file mode or a symbolic link has no Win32 call on
 * the machine, so HostOf reaches the host file behind a machine path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/epic_manifests.h"
#include "game/game_launch.h"
#include "game/steam_library.h"
#include "game_fixture.h"
#include "winsim/shell_log.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace fs = std::filesystem;
using game_testing::kManifests;
using game_testing::kSteamApps;
using game_testing::Plant;
using winsim::testing::HostPathOf;

// The host file behind a machine path: only to give it a mode or a link, which the simulated
// machine offers no Win32 call for.
fs::path HostOf(const std::string& path) {
  // Widens each char to one wchar_t without UTF-8 decoding, so a non-ASCII byte would not become
  // its character on the host.
  return HostPathOf(std::wstring(path.begin(), path.end()));
}

// Collects what ReadQuotedValuesFromText finds for key into a fresh vector, so each case starts
// from an empty result.
std::vector<std::string> Values(const std::string& text, const std::string& key) {
  std::vector<std::string> values;
  ReadQuotedValuesFromText(text, key, values);
  return values;
}

TEST(SteamTextTest, QuotedValueAfterTheKeyWithDoubledBackslashesMadeSingle) {
  struct Case {
    std::string text;
    // The key carries its own quotes and is matched literally in the text.
    std::string key;
    std::vector<std::string> values;
  } cases[] = {
      {"\t\"name\"\t\t\"Counter-Strike 2\"\n", "\"name\"", {"Counter-Strike 2"}},
      {"\"name\" \"a\" \"name\" \"b\"\n", "\"name\"", {"a"}},
      {"\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"",
       "\"path\"",
       {"C:\\Program Files (x86)\\Steam"}},
      {"\"path\" \"\\\\\\\\\"\n\"path\" \"\\\\\\\"", "\"path\"", {"\\\\", "\\\\"}},
      {"\"path\" \"open to the end\r\n", "\"path\"", {"open to the end"}},
      {"\"path\"\n\"other\" \"x\"\n", "\"path\"", {}},
      // Sections are not interpreted: a nested key counts as much as a top-level one.
      {"\"AppState\"\n{\n\"name\" \"Top\"\n\"UserConfig\"\n{\n\"name\" \"Nested\"\n}\n}\n",
       "\"name\"",
       {"Top", "Nested"}},
      {"\"name\" \"\xC3\x9C\x62\x65r\"\r\n", "\"name\"", {"\xC3\x9C\x62\x65r"}},
  };
  // The cases show at most one value per line. A second key on the same line is not read, and a
  // value must sit on the key's own line. An unclosed value runs to the line end without its \r,
  // and doubled backslashes become single.
  for (const Case& c : cases) EXPECT_EQ(Values(c.text, c.key), c.values) << c.text;
  EXPECT_EQ(UnescapeBackslashes("a\\b\\\\c\\\\\\"), "a\\b\\c\\\\");
  std::vector<std::string> none;
  // Given a path, ReadQuotedValues reads a file, and one that does not exist gives 2.
  EXPECT_EQ(ReadQuotedValues(std::string(R"(C:\nowhere.vdf)"), "\"path\"", none), 2);
}

TEST(SteamTextTest, QuotedSpansIgnoreEscapedQuotes) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  // A span holds the offsets of its opening and closing quote. In "a" "b" the quotes sit at 0, 2,
  // 4 and 6.
  EXPECT_EQ(FindQuotedSpans(R"("a" "b")"), (Spans{{0, 2}, {4, 6}}));
  // The quote at offset 3 follows a backslash and does not close the span; the one at 5 does.
  EXPECT_EQ(FindQuotedSpans(R"("a\"b" x)"), (Spans{{0, 5}}));
  // A doubled backslash escapes only itself, so the quote at 4 closes. The final quote has no
  // partner and gives no span.
  EXPECT_EQ(FindQuotedSpans(R"("a\\" "b)"), (Spans{{0, 4}}));
}

// Queries go through an adaption list whose first entry is another platform and whose wanted
// platform is written in mixed case. So each find also shows that the entry is picked by platform
// name regardless of case, not by position.
class SteamLookupTest : public game_testing::GameTest {
 protected:
  // exes is spliced into the JSON text unchanged, so callers pass a JSON value: an array of
  // strings, or in one test a bare string.
  int Query(const std::string& name, std::vector<std::string>& paths,
            const std::string& exes = R"(["game\\bin\\win64\\cs2.exe","spiel.exe"])") {
    const auto adaption =
        game::Json::parse(R"([{"platform":"Epic"},{"platform":"sTeAm","exeutable":)" + exes + "}]");
    return QuerySteamGamePath(name, adaption, paths);
  }
};

TEST_F(SteamLookupTest, FindsTheGameInEveryLibraryInLibraryOrder) {
  std::vector<std::string> paths;
  testing::internal::CaptureStdout();
  ASSERT_EQ(Query("Counter-Strike 2", paths), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string tail =
      R"(\steamapps\common\Counter-Strike Global Offensive\game\bin\win64\cs2.exe)";
  // One path per library that lists the game, kSteam's first. The second executable gives no path
  // here, although the log below counts two.
  EXPECT_EQ(paths, (std::vector<std::string>{std::string(R"(C:\Program Files (x86)\Steam)") + tail,
                                             std::string(R"(D:\SteamLibrary)") + tail}));
  // Each manifest read prints an "enum game name" line; later tests use these lines to tell which
  // libraries were read.
  EXPECT_NE(out.find("enum game name Counter-Strike 2    Counter-Strike 2\n"), std::string::npos)
      << out;
  EXPECT_NE(log_.Text().find("INFO QuerySteamGamePath: exes.size() 2"), std::string::npos);
}

TEST_F(SteamLookupTest, NamesAreComparedWholeAfterUnescaping) {
  struct Case {
    std::string name;
    int result;
    std::size_t paths;
  } cases[] = {
      {"Spiel \xC3\x9C"
       "ber Alles",
       0, 1},  // in the second library only
      {"counter-strike 2", 1168, 0},
      {"Counter-Strike 2 ", 1168, 0},
      {"Counter-Strike", 1168, 0},
      {"", 1168, 0},
      {"Escaped \\Back\\slash", 1168, 0},  // found, but nothing installed
      {"Not Installed", 1168, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    // Names must match whole: a different case, a trailing space, a prefix and an empty name all
    // miss with 1168.
    EXPECT_EQ(Query(c.name, paths), c.result) << c.name;
    EXPECT_EQ(paths.size(), c.paths) << c.name;
  }
  std::vector<std::string> paths;
  // A bare string in place of an array of executables finds nothing, giving 1168 as for an absent
  // game.
  EXPECT_EQ(Query("Counter-Strike 2", paths, "\"cs2.exe\""), 1168);
  // An adaption that is an object, not an array, is a JSON error and gives 1.
  EXPECT_EQ(QuerySteamGamePath("Counter-Strike 2", game::Json::object(), paths), 1);
  EXPECT_NE(log_.Text().find("ERROR QuerySteamGamePath: json error"), std::string::npos);
}

TEST_F(SteamLookupTest, OldFormatLibraryListNamesNoPathSoOnlyCurrentFormatLibrariesCount) {
  // Rewrites the list in the old layout, where a library's number maps straight to its path with
  // no "path" key. The reader then sees no library beyond kSteam's, so a game that lives only in
  // the second library is missed.
  Plant(kSteamApps + "\\libraryfolders.vdf",
        "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
        "\t\"ContentStatsID\"\t\t\"-1\"\n\t\"1\"\t\t\"" +
            game_testing::VdfEscaped(std::string(R"(D:\SteamLibrary)")) + "\"\n}\n");
  std::vector<std::string> paths;
  EXPECT_EQ(Query("Spiel \xC3\x9C"
                  "ber Alles",
                  paths),
            1168);
  EXPECT_TRUE(paths.empty());
}

TEST_F(SteamLookupTest, MissingSteamappsIsLoggedAndAMissingLibraryListFindsNothing) {
  // Without the library list nothing is found, not even the game whose manifest lies in kSteam's
  // own steamapps.
  game_testing::Remove(kSteamApps + "\\libraryfolders.vdf");
  std::vector<std::string> paths;
  EXPECT_EQ(Query("Counter-Strike 2", paths), 1168);
  game_testing::Remove(kSteamApps);
  // With steamapps gone too, the result stays 1168, and the log carries the error checked below.
  EXPECT_EQ(Query("Counter-Strike 2", paths), 1168);
  EXPECT_NE(log_.Text().find("ERROR QuerySteamGamePath: no games installed in steam"),
            std::string::npos);
}

TEST_F(SteamLookupTest, AnUnreadableFolderUnderSteamappsIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder modes do not bind root";
  // The name sorts first among steamapps' entries, so the walk meets the locked folder before any
  // manifest.
  winsim::testing::MakeMachineFolder(L"C:\\Program Files (x86)\\Steam\\steamapps\\AAA-locked");
  const fs::path locked = HostOf(kSteamApps + "\\AAA-locked");
  ::chmod(locked.c_str(), 0);
  std::vector<std::string> paths;
  EXPECT_EQ(Query("Spiel \xC3\x9C"
                  "ber Alles",
                  paths),
            0);
  ::chmod(locked.c_str(), 0755);
}

// Steam writes a game's manifest into the steamapps folder of the library that holds the game.
// Libraries as Steam lists them: the Steam folder first, a drive that is gone, a second library
// on D:, one under a non-ASCII folder. A game of either of the last two launches; a game of the
// Steam folder's own library is found there before any other library is read; an absent game
// is looked for in every library, and the Steam folder's manifests are read once.
TEST_F(SteamLookupTest, AGameWhoseManifestLiesInItsOwnLibraryIsFoundThereAndLaunches) {
  using game_testing::kSecondLibrary;
  using game_testing::kSteam;
  using game_testing::kThirdLibrary;
  using game_testing::SteamLibraryEntry;
  using game_testing::SteamManifest;
  const std::string fussball =
      "Fu\xC3\x9F"
      "ball Manager 2024";
  // Entries 0 and 2 both list app 730, so that game yields two paths. E: has no folder on the
  // machine.
  Plant(kSteamApps + "\\libraryfolders.vdf",
        "\"libraryfolders\"\n{\n" +
            SteamLibraryEntry("0", kSteam, "\t\t\t\"730\"\t\t\"36466397218\"\n") +
            SteamLibraryEntry("1", R"(E:\SteamLibrary)", "") +
            SteamLibraryEntry("2", kSecondLibrary,
                              "\t\t\t\"730\"\t\t\"1\"\n\t\t\t\"1172470\"\t\t\"2\"\n") +
            SteamLibraryEntry("3", kThirdLibrary,
                              "\t\t\t\"4000\"\t\t\"2\"\n\t\t\t\"2252570\"\t\t\"3\"\n") +
            "}\n");
  Plant(kSecondLibrary + R"(\steamapps\libraryfolder.vdf)", "\"libraryfolder\"\n{\n}\n");
  Plant(kSecondLibrary + R"(\steamapps\appmanifest_1172470.acf)",
        SteamManifest("1172470", "Apex Legends", "Apex Legends"));
  Plant(kSecondLibrary + R"(\steamapps\common\Apex Legends\r5apex.exe)", "MZ");
  // Below the top level of a library's steamapps: not a manifest of that library.
  Plant(kSecondLibrary + R"(\steamapps\downloading\appmanifest_9.acf)",
        SteamManifest("9", "Hidden Below", "Hidden Below"));
  // Its executable exists, so where the manifest lies is the only thing that keeps this game from
  // being found.
  Plant(kSecondLibrary + R"(\steamapps\common\Hidden Below\hidden.exe)", "MZ");
  Plant(kThirdLibrary + R"(\steamapps\appmanifest_2252570.acf)",
        SteamManifest("2252570", fussball, fussball));
  Plant(kThirdLibrary + "\\steamapps\\common\\" + fussball + "\\bin\\fm.exe", "MZ");

  // This line appears only if the second library's manifests were read, so its presence tells
  // whether the search went past kSteam's library.
  const std::string apex_line = "enum game name Apex Legends    ";
  // Printed once for each read of kSteam's own manifest for app 730.
  const std::string own_line = "enum game name Counter-Strike 2    ";
  const std::string cs2 =
      R"(\steamapps\common\Counter-Strike Global Offensive\game\bin\win64\cs2.exe)";
  struct Case {
    const char* what;
    std::string name;
    std::string exe;  // as the description's JSON text writes it
    std::vector<std::string> paths;
    std::string appid;  // launched with "-applaunch <appid>" when found
    bool reads_libraries;
  } cases[] = {
      {"second library",
       "Apex Legends",
       "r5apex.exe",
       {kSecondLibrary + R"(\steamapps\common\Apex Legends\r5apex.exe)"},
       "1172470",
       true},
      {"non-ASCII library",
       fussball,
       R"(bin\\fm.exe)",
       {kThirdLibrary + "\\steamapps\\common\\" + fussball + "\\bin\\fm.exe"},
       "2252570",
       true},
      {"Steam folder's library",
       "Counter-Strike 2",
       R"(game\\bin\\win64\\cs2.exe)",
       {kSteam + cs2, kSecondLibrary + cs2},
       "730",
       false},
      {"absent", "Not Installed Anywhere", "x.exe", {}, "", true},
      {"manifest below a library's top level", "Hidden Below", "hidden.exe", {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    testing::internal::CaptureStdout();
    // Each case passes its one executable as a JSON array, with backslashes doubled as the JSON
    // text needs.
    const int result = Query(c.name, paths, "[\"" + c.exe + "\"]");
    const std::string out = testing::internal::GetCapturedStdout();
    // Found means 0 with every path listed; absent means 1168 and no path.
    EXPECT_EQ(result, c.paths.empty() ? 1168 : 0);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(out.find(apex_line) != std::string::npos, c.reads_libraries) << out;
    // The Steam folder's own manifests are read once, whether or not the libraries follow.
    const std::size_t own = out.find(own_line);
    ASSERT_NE(own, std::string::npos) << out;
    EXPECT_EQ(out.find(own_line, own + 1), std::string::npos) << out;
    // An absent game must also have been looked for in kThirdLibrary, the last library listed.
    if (c.reads_libraries && c.paths.empty()) {
      EXPECT_NE(out.find("enum game name " + fussball + "    "), std::string::npos) << out;
    }
    if (c.appid.empty()) continue;
    // Counts earlier launches so the check below sees exactly one new shell execution.
    const std::size_t launched = winsim::shell::ExecutionLog().size();
    // The launch runs steam.exe in kSteam with the start cmd as its parameters, not the executable
    // that was found.
    EXPECT_TRUE(game::OpenGame(R"({"name":")" + c.name +
                               R"(","adaption":[{"platform":"Steam","exeutable":[")" + c.exe +
                               R"("],"start cmd":"-applaunch )" + c.appid + R"("}]})"))
        << log_.Text();
    const auto shell = winsim::shell::ExecutionLog();
    ASSERT_EQ(shell.size(), launched + 1);
    EXPECT_EQ(shell.back().file, kSteam + "\\steam.exe");
    EXPECT_EQ(shell.back().parameters, "-applaunch " + c.appid);
  }
}

class EpicLookupTest : public game_testing::GameTest {};

TEST_F(EpicLookupTest, FirstItemWhoseDisplayNameHoldsTheNameGivesThePath) {
  struct Case {
    std::string name;
    int result;
    std::string path;
  } cases[] = {
      {"Fortnite", 0,
       std::string(R"(C:\Program Files\Epic Games\Fortnite)") +
           "/FortniteGame/Binaries/Win64/FortniteLauncher.exe"},
      {"Rocket League", 0,
       std::string(R"(D:\Epic Games\rocketleague\)") + "/Binaries/Win64/RocketLeague.exe"},
      {"fortnite", 1168, ""},
      {"", 1168, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Matching keeps case, so the lower-case name misses, and an empty name matches no item.
    EXPECT_EQ(QueryEpicGamePath(c.name, game::Json::array(), paths), c.result) << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(paths,
              c.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.path});
    // Every item file enumerated is printed with its quoted path, whether or not it matches.
    EXPECT_NE(out.find("enum item file: \""), std::string::npos) << out;
  }
}

TEST_F(EpicLookupTest, BrokenItemsArePassedOverAndReported) {
  std::vector<std::string> paths;
  testing::internal::CaptureStderr();
  // A fixture item that fails to parse prints an exception to stderr, and the scan goes on to
  // return 1168 for a name no item holds.
  EXPECT_EQ(QueryEpicGamePath("Nothing Like It", game::Json::array(), paths), 1168);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("exception: "), std::string::npos) << err;
  testing::internal::CaptureStderr();
  // The broken item does not keep a good item from being found.
  EXPECT_EQ(QueryEpicGamePath("Fortnite", game::Json::array(), paths), 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(EpicLookupTest, AnUnreadableItemIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind root";
  ::chmod(HostOf(kManifests + "\\1F1A.item").c_str(), 0);
  Plant(kManifests + "\\9Z.item",
        R"({"DisplayName":"Fortnite 2","InstallLocation":"x","LaunchExecutable":"y",)"
        R"("MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i","MainGameAppName":"a"})");
  std::vector<std::string> paths;
  EXPECT_EQ(QueryEpicGamePath("Fortnite", game::Json::array(), paths), 0);
  EXPECT_EQ(paths, std::vector<std::string>{"x/y"});
}

TEST_F(EpicLookupTest, AnEntryThatCannotBeExaminedIsPassedOver) {
  const fs::path loop = HostOf(kManifests + "\\loop.item");
  // A link to itself cannot be examined. The scan reports it on stderr as an exception and passes
  // over it, in both lookups.
  fs::create_symlink(loop, loop);
  std::vector<std::string> paths;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(QueryEpicGamePath("Fortnite", game::Json::array(), paths), 0);
  std::string uri;
  EXPECT_EQ(QueryEpicLaunchUri("Fortnite", uri), 0);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(paths.size(), 1u);
  // The URI is built from the found item's catalog namespace, here fn, followed by an encoded
  // colon.
  EXPECT_NE(uri.find("://apps/fn%3A"), std::string::npos) << uri;
  EXPECT_NE(err.find("exception: "), std::string::npos) << err;
}

TEST_F(EpicLookupTest, ItemNestedPastTheLimitIsPassedOverAsBroken) {
  // A deep member followed by others: about 100 KB that a copy would recurse through.
  Plant(kManifests + "\\DEEP.item",
        R"({"DisplayName":"Deep Game","Deep":)" + std::string(48000, '[') +
            std::string(48000, ']') +
            R"(,"InstallLocation":"x","LaunchExecutable":"y","MainGameCatalogNamespace":"n",)"
            R"("MainGameCatalogItemId":"i","MainGameAppName":"a"})");
  std::vector<std::string> paths;
  std::string uri;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Parsing the deep item stops at depth 64, so both lookups treat it as broken and give 1168. A
  // later search still finds a sound item.
  EXPECT_EQ(QueryEpicGamePath("Deep Game", game::Json::array(), paths), 1168);
  EXPECT_EQ(QueryEpicLaunchUri("Deep Game", uri), 1168);
  EXPECT_EQ(QueryEpicGamePath("Fortnite", game::Json::array(), paths), 0);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nested deeper than 64"), std::string::npos) << err;
}

TEST_F(EpicLookupTest, ItemsWithoutEveryLaunchValueArePassedOver) {
  const std::string full =
      R"("InstallLocation":"C:\\G","LaunchExecutable":"g.exe","MainGameCatalogNamespace":"n",)"
      R"("MainGameCatalogItemId":"i","MainGameAppName":"a")";
  struct Case {
    const char* lacking;
    std::string members;
  } cases[] = {
      // Items of older launcher versions carry no catalog values.
      {"catalog", R"("InstallLocation":"C:\\G","LaunchExecutable":"g.exe","MainGameAppName":"a")"},
      {"InstallLocation",
       R"("LaunchExecutable":"g.exe","MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i",)"
       R"("MainGameAppName":"a")"},
      {"empty InstallLocation",
       R"("InstallLocation":"","LaunchExecutable":"g.exe","MainGameCatalogNamespace":"n",)"
       R"("MainGameCatalogItemId":"i","MainGameAppName":"a")"},
      {"LaunchExecutable not a string", full + R"(,"LaunchExecutable":7)"},  // the last one counts
      {"MainGameCatalogItemId", R"("InstallLocation":"C:\\G","LaunchExecutable":"g.exe",)"
                                R"("MainGameCatalogNamespace":"n","MainGameAppName":"a")"},
      {"MainGameAppName", R"("InstallLocation":"C:\\G","LaunchExecutable":"g.exe",)"
                          R"("MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i")"},
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    // Each case overwrites the same file, so only one item named "Old Game" exists per round.
    Plant(kManifests + "\\OLD.item", R"({"DisplayName":"Old Game",)" + c.members + "}");
    std::vector<std::string> paths;
    std::string uri;
    EXPECT_EQ(QueryEpicGamePath("Old Game", game::Json::array(), paths), 1168) << c.lacking;
    EXPECT_EQ(QueryEpicLaunchUri("Old Game", uri), 1168) << c.lacking;
    // A failed URI lookup appends nothing.
    EXPECT_EQ(uri, "") << c.lacking;
  }
  // Beside a complete item of the same name, the complete one is taken by both lookups.
  Plant(kManifests + "\\NEW.item", R"({"DisplayName":"Old Game",)" + full + "}");
  std::vector<std::string> paths;
  std::string uri;
  EXPECT_EQ(QueryEpicGamePath("Old Game", game::Json::array(), paths), 0);
  EXPECT_EQ(paths, std::vector<std::string>{"C:\\G/g.exe"});
  EXPECT_EQ(QueryEpicLaunchUri("Old Game", uri), 0);
  // Namespace, item id and app name are joined by an encoded colon, %3A, inside a fixed scheme and
  // query.
  EXPECT_EQ(uri, "com.epicgames.launcher://apps/n%3Ai%3Aa?action=launch&silent=true");
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("item not launchable: "),
            std::string::npos);
}

TEST_F(EpicLookupTest, OfTwoMatchingItemsTheOneWindowsListsFirstWins) {
  // NTFS lists by upper-cased name: "A.ITEM" before "_X.ITEM", though '_' sorts before 'a'.
  const std::string rest =
      R"(,"LaunchExecutable":"t.exe","MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i",)"
      R"("MainGameAppName":"a"})";
  Plant(kManifests + "\\_x.item", R"({"DisplayName":"Twin","InstallLocation":"C:\\Second")" + rest);
  Plant(kManifests + "\\a.item", R"({"DisplayName":"Twin","InstallLocation":"C:\\First")" + rest);
  std::vector<std::string> paths;
  testing::internal::CaptureStdout();
  EXPECT_EQ(QueryEpicGamePath("Twin", game::Json::array(), paths), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(paths, std::vector<std::string>{"C:\\First/t.exe"});
  // The printed file paths show each backslash doubled.
  EXPECT_LT(out.find("Manifests\\\\a.item"), out.find("Manifests\\\\_x.item")) << out;
  // The Pending subfolder is walked as well; its item is listed after the top-level 3C3C.item.
  EXPECT_LT(out.find("Manifests\\\\3C3C.item"), out.find("Manifests\\\\Pending\\\\2B2B.item"));
}

TEST_F(EpicLookupTest, LaunchUriValuesArePercentEncoded) {
  // QueryEpicLaunchUri appends to uri instead of replacing it, as the kept prefix shows.
  std::string uri = "prefix:";
  EXPECT_EQ(QueryEpicLaunchUri("Fortnite", uri), 0);
  EXPECT_EQ(uri,
            "prefix:com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5"
            "%3AFortnite?action=launch&silent=true");
  uri.clear();
  // The fixture values' &, =, ?, # and space become %26, %3D, %3F, %23 and %20. A value therefore
  // cannot add its own query or fragment to the URI.
  EXPECT_EQ(QueryEpicLaunchUri("Tom & Jerry", uri), 0);
  EXPECT_EQ(uri,
            "com.epicgames.launcher://apps/ns%26action%3Duninstall%3Aid%3Fx%3D1%23frag%3A"
            "App%20Name?action=launch&silent=true");
  EXPECT_EQ(QueryEpicLaunchUri("Absent", uri), 1168);
}

TEST_F(EpicLookupTest, LiveExeGamesAreLookedUpThroughRiotThenEa) {
  Plant(kManifests + "\\LIVE.item",
        R"({"DisplayName":"VALORANT","InstallLocation":"V","LaunchExecutable":"Live.exe",)"
        R"("MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i","MainGameAppName":"a"})");
  // Supplies the executable that is joined with the folder once the item is looked up through
  // QueryRiotGamePath.
  const auto adaption = game::Json::parse(R"([{"platform":"Riot","exeutable":["v.exe"]}])");
  std::vector<std::string> paths;
  // An item whose LaunchExecutable is Live.exe is not used itself. Its name is looked up in the
  // uninstall registry, and that folder joined with v.exe is the result.
  EXPECT_EQ(QueryEpicGamePath("VALORANT", adaption, paths), 0);
  EXPECT_EQ(paths,
            std::vector<std::string>{std::string(R"(C:\Riot Games\VALORANT\live)") + "/v.exe"});
  EXPECT_NE(log_.Text().find("INFO QueryEpicGamePath: query epic game from riot"),
            std::string::npos);
  Plant(
      kManifests + "\\LIVE.item",
      R"({"DisplayName":"Battlefield 2042 Live","InstallLocation":"V","LaunchExecutable":"Live.exe",)"
      R"("MainGameCatalogNamespace":"n","MainGameCatalogItemId":"i","MainGameAppName":"a"})");
  paths.clear();
  // The log shows the lookup went on to the EA query for this name. It still returns 0 even though
  // no path is added.
  EXPECT_EQ(QueryEpicGamePath("Battlefield", adaption, paths), 0);  // no EA entry: nothing found
  EXPECT_TRUE(paths.empty());
  EXPECT_NE(log_.Text().find("INFO QueryEpicGamePath: query epic game from EA"), std::string::npos);
}

TEST_F(EpicLookupTest, MissingManifestsFolder) {
  // Removing the parent of the manifests folder makes both lookups give 1168 and logs the folder
  // as not found.
  game_testing::Remove(R"(C:\ProgramData\Epic)");
  std::vector<std::string> paths;
  EXPECT_EQ(QueryEpicGamePath("Fortnite", game::Json::array(), paths), 1168);
  std::string uri;
  EXPECT_EQ(QueryEpicLaunchUri("Fortnite", uri), 1168);
  EXPECT_NE(log_.Text().find("ERROR QueryEpicGamePath: EPIC_GAME_INFO_PATH not found"),
            std::string::npos);
}

}  // namespace
