// Steam discovery (QuerySteamGamePath) over a generated Steam folder of 500 app manifests and a
// second library. "--generate" only writes the tree into $WINSIM_ROOT and prints what the
// Node comparison needs, as JSON.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "game/json_document.h"
#include "game/steam_library.h"
#include "winsim/machine.h"
#include "winsim/registry.h"

namespace {

namespace fs = std::filesystem;

constexpr int kManifests = 500;
constexpr int kWanted = 250;

std::string GameName(int i) { return "Generated Game " + std::to_string(i); }

struct Tree {
  fs::path steam;
  fs::path library;
};

Tree Generate() {
  winsim::EnsureMachineTree();
  Tree tree{winsim::DriveRoot() / "Program Files (x86)" / "Steam",
            winsim::DriveRoot() / "Games" / "SteamLibrary"};
  winsim::registry::Value location;
  location.name = "InstallLocation";
  location.text = R"(C:\Program Files (x86)\Steam)";  // as the registry holds it
  winsim::registry::Value name;
  name.name = "DisplayName";
  name.text = "Steam";
  const std::string key =
      R"(HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Steam)";
  winsim::registry::SetValue(key, name);
  winsim::registry::SetValue(key, location);
  const fs::path apps = tree.steam / "steamapps";
  fs::create_directories(apps);
  for (int i = 0; i < kManifests; ++i) {
    const std::string id = std::to_string(100000 + i);
    std::ofstream(apps / ("appmanifest_" + id + ".acf"))
        << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << id << "\"\n\t\"Universe\"\t\t\"1\"\n"
        << "\t\"LauncherPath\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\\\\steam.exe\"\n"
        << "\t\"name\"\t\t\"" << GameName(i) << "\"\n\t\"StateFlags\"\t\t\"4\"\n"
        << "\t\"installdir\"\t\t\"GeneratedGame" << i << "\"\n"
        << "\t\"LastUpdated\"\t\t\"1700000000\"\n\t\"SizeOnDisk\"\t\t\"123456789\"\n"
        << "\t\"buildid\"\t\t\"12345\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"" << id << "1\"\n\t\t{\n"
        << "\t\t\t\"manifest\"\t\t\"8170514547398217585\"\n\t\t\t\"size\"\t\t\"123\"\n\t\t}\n"
        << "\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n"
        << "\t\"MountedConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
  }
  std::ofstream(apps / "libraryfolders.vdf")
      << "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\""
      << R"(C:\\Program Files (x86)\\Steam)"
      << "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"100000\"\t\t\"1\"\n\t\t}\n\t}\n"
      << "\t\"1\"\n\t{\n\t\t\"path\"\t\t\""
      << R"(C:\\Games\\SteamLibrary)"
      << "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"100250\"\t\t\"1\"\n\t\t}\n\t}\n}"
         "\n";
  const fs::path game =
      tree.library / "steamapps" / "common" / ("GeneratedGame" + std::to_string(kWanted));
  fs::create_directories(game);
  std::ofstream(game / "game.exe") << "MZ";
  return tree;
}

// The manifest lines QuerySteamGamePath writes to standard output are formatted but not written.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class Machine {
 public:
  Machine() {
    char pattern[] = "/tmp/game_bench.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("WINSIM_ROOT", root_.c_str(), 1);
    Generate();
  }
  ~Machine() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

void Discover(benchmark::State& state, const std::string& name, int expected) {
  static Machine machine;
  const auto adaption = game::Json::parse(R"([{"platform":"Steam","exeutable":["game.exe"]}])");
  NullBuffer null;
  std::streambuf* const out = std::cout.rdbuf(&null);
  for (auto _ : state) {
    std::vector<std::string> paths;
    const int r = QuerySteamGamePath(name, adaption, paths);
    if (r != expected) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(paths);
  }
  std::cout.rdbuf(out);
}

void BM_SteamDiscoveryFound(benchmark::State& state) { Discover(state, GameName(kWanted), 0); }
void BM_SteamDiscoveryAbsent(benchmark::State& state) {
  Discover(state, "Not Installed Anywhere", 1168);
}
BENCHMARK(BM_SteamDiscoveryFound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteamDiscoveryAbsent)->Unit(benchmark::kMillisecond);

// An item file or description whose top object has `members` members.
std::string WideObject(int members) {
  std::string text = "{\"DisplayName\":\"Wide\"";
  for (int i = 0; i < members; ++i)
    text += ",\"member" + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// The plugin's reader against the JSON library's own order-keeping parser on the same text:
// the first should grow with the member count, the second with its square.
void BM_WideObjectPluginReader(benchmark::State& state) {
  const std::string text = WideObject(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(game::ParseJsonDocument(text));
  state.SetComplexityN(state.range(0));
}
void BM_WideObjectLibraryParser(benchmark::State& state) {
  const std::string text = WideObject(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(game::Json::parse(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WideObjectPluginReader)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideObjectLibraryParser)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--generate") == 0) {
    const Tree tree = Generate();
    std::printf(
        "{\"drive\": \"%s\", \"steamapps\": \"%s\", \"found\": \"%s\", \"absent\": \"%s\"}\n",
        winsim::DriveRoot().c_str(), (tree.steam / "steamapps").c_str(), GameName(kWanted).c_str(),
        "Not Installed Anywhere");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
