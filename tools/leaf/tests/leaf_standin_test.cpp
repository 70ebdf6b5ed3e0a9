// The stand-in leaf.dll: its six exports, a run that checks the service's configuration and
// blocks until shut down, reload, and pings that really connect.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "leaf/leaf_api.h"
#include "leaf_testing/leaf_testing.h"
#include "leaf_testing/ping_targets.h"
#include "win/windows.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace api = Tamrel::vpn::Leaf;
namespace fs = std::filesystem;
using leaf_testing::BinDir;
using leaf_testing::ConfigText;
using leaf_testing::Library;
using leaf_testing::LoopbackPorts;
using leaf_testing::PingConfig;

constexpr std::int32_t kUnreadable = 1;
constexpr std::int32_t kUnusable = 4;
constexpr std::int32_t kBusy = 5;
constexpr std::int32_t kNoRuntime = 6;
constexpr std::int32_t kUnreachable = 65535;
// Generous bound for waits that should end at once; only a hang reaches it.
constexpr auto kHang = std::chrono::seconds(20);

// Lines the engine reports through the log call-back, a plain function.
class Lines {
 public:
  static void Callback(const char* text, std::int32_t length) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.emplace_back(text, static_cast<std::size_t>(length));
    changed_.notify_all();
  }
  static void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }
  static std::vector<std::string> All() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // Waits until `count` lines hold `part`.
  static bool WaitFor(const std::string& part, std::size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] {
      std::size_t found = 0;
      for (const std::string& line : lines_) found += line.find(part) != std::string::npos;
      return found >= count;
    });
  }

 private:
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline std::vector<std::string> lines_;
};

class Pings {
 public:
  static void Callback(const char* tag, std::int32_t value) {
    std::lock_guard<std::mutex> hold(mutex_);
    results_.emplace_back(tag, value);
  }
  static std::vector<std::pair<std::string, std::int32_t>> Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(results_, {});
  }

 private:
  static inline std::mutex mutex_;
  static inline std::vector<std::pair<std::string, std::int32_t>> results_;
};

class LeafStandin : public winsim::testing::MachineTest {
 protected:
  LeafStandin() : leaf_(winsim::testing::WindowsPathOf(BinDir() / "leaf.dll")) {
    Lines::Clear();
    run_ = leaf_.Find<api::LeafRunFn>(api::kLeafRun);
    run_text_ = leaf_.Find<api::LeafRunWithConfigStringFn>(api::kLeafRunWithConfigString);
    shutdown_ = leaf_.Find<api::LeafShutdownFn>(api::kLeafShutdown);
    reload_ = leaf_.Find<api::LeafReloadFn>(api::kLeafReload);
    ping_ = leaf_.Find<api::LeafPingFn>(api::kLeafPing);
    statistics_ = leaf_.Find<api::LeafTrafficStatisticsFn>(api::kLeafTrafficStatistics);
  }

  // The engine gets the file's Windows path in UTF-8, as from the binding.
  static constexpr wchar_t kConfigPath[] = L"C:\\ProgramData\\ORVANE\\Connection\\leaf.conf";
  std::string WriteConfig(const std::string& text) {
    winsim::testing::PlantFile(kConfigPath, text);
    return "C:\\ProgramData\\ORVANE\\Connection\\leaf.conf";
  }
  // leaf_run on its own thread; the future holds its result.
  std::future<std::int32_t> StartRun(const std::string& path) {
    return std::async(std::launch::async,
                      [this, path] { return run_(1, path.c_str(), Lines::Callback); });
  }
  bool Running() {
    std::uint64_t up = 1, down = 1;
    return statistics_(1, &up, &down) == 0;
  }

  Library leaf_;
  api::LeafRunFn run_;
  api::LeafRunWithConfigStringFn run_text_;
  api::LeafShutdownFn shutdown_;
  api::LeafReloadFn reload_;
  api::LeafPingFn ping_;
  api::LeafTrafficStatisticsFn statistics_;
};

TEST_F(LeafStandin, ExportsAllSixEntryPoints) {
  ASSERT_NE(leaf_.get(), nullptr) << "LoadLibraryW error " << GetLastError();
  for (const char* name :
       {api::kLeafRunWithConfigString, api::kLeafShutdown, api::kLeafTrafficStatistics,
        api::kLeafPing, api::kLeafRun, api::kLeafReload}) {
    EXPECT_NE(GetProcAddress(leaf_.get(), name), nullptr) << name;
  }
}

TEST(LeafStandinVariant, MissingEntryVariantLacksOnlyLeafPing) {
  Library leaf(winsim::testing::WindowsPathOf(BinDir() / "leaf_missing_entry" / "leaf.dll"));
  ASSERT_NE(leaf.get(), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(leaf.get(), api::kLeafPing), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  for (const char* name : {api::kLeafRunWithConfigString, api::kLeafShutdown,
                           api::kLeafTrafficStatistics, api::kLeafRun, api::kLeafReload}) {
    EXPECT_NE(GetProcAddress(leaf.get(), name), nullptr) << name;
  }
}

TEST_F(LeafStandin, RunsUntilShutDownReportingLinesButNeverThePassword) {
  for (const bool crlf : {false, true}) {
    Lines::Clear();
    auto result =
        StartRun(WriteConfig(ConfigText("node.example.net", "443", "s3cret-pass", "Proxy", crlf)));
    // A few lines per second while it runs.
    ASSERT_TRUE(Lines::WaitFor(" up ", 2)) << "crlf " << crlf;
    EXPECT_TRUE(Running());
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_TRUE(shutdown_(1));
    ASSERT_EQ(result.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_FALSE(Running());
    const std::vector<std::string> lines = Lines::All();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("starting"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("shut down"), std::string::npos) << lines.back();
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("s3cret-pass"), std::string::npos) << line;
    }
  }
}

TEST_F(LeafStandin, RefusesConfigurationsItCannotUse) {
  const std::string good = ConfigText();
  const auto without = [&good](const std::string& part) {
    std::string text = good;
    text.erase(text.find(part), part.size());
    return text;
  };
  const auto replaced = [&good](const std::string& part, const std::string& by) {
    std::string text = good;
    text.replace(text.find(part), part.size(), by);
    return text;
  };
  const std::map<std::string, std::string> cases = {
      {"no General section", without("[General]\n")},
      {"no Proxy section", without("[Proxy]\n")},
      {"no Rule section", without("[Rule]\n")},
      {"no dns-server", without("dns-server = 8.8.8.8\n")},
      {"no logoutput", without("logoutput = callback\n")},
      {"no Direct", without("Direct = direct\n")},
      {"no FINAL", without("FINAL, Proxy\n")},
      {"empty host", ConfigText("", "443")},
      {"empty port", ConfigText("node.example.net", "")},
      {"port out of range", ConfigText("node.example.net", "70000")},
      {"empty password", ConfigText("node.example.net", "443", "")},
      {"FINAL without target", ConfigText("node.example.net", "443", "s3cret-pass", "")},
      {"rule naming no proxy", replaced(", Direct\n", ", Elsewhere\n")},
      {"not a trojan outbound", replaced("trojan,", "socks,")},
  };
  for (const auto& [name, text] : cases) {
    Lines::Clear();
    EXPECT_EQ(run_(1, WriteConfig(text).c_str(), Lines::Callback), kUnusable) << name;
    EXPECT_EQ(run_text_(1, text.c_str(), Lines::Callback), kUnusable) << name;
    for (const std::string& line : Lines::All()) {
      EXPECT_EQ(line.find("s3cret-pass"), std::string::npos) << name << ": " << line;
    }
  }
  EXPECT_EQ(run_(1, (machine_.root() / "missing.conf").string().c_str(), Lines::Callback),
            kUnreadable);
  EXPECT_FALSE(Running());
}

TEST_F(LeafStandin, AShutdownBeforeTheRunIsNotKept) {
  EXPECT_FALSE(shutdown_(1));
  EXPECT_FALSE(shutdown_(1));
  auto result = StartRun(WriteConfig(ConfigText()));
  ASSERT_TRUE(Lines::WaitFor(" up ", 2));
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_TRUE(shutdown_(1));
  ASSERT_EQ(result.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
}

TEST_F(LeafStandin, OneRunPerRuntimeId) {
  const std::string path = WriteConfig(ConfigText());
  auto first = StartRun(path);
  ASSERT_TRUE(Lines::WaitFor("starting"));
  EXPECT_EQ(run_(1, path.c_str(), Lines::Callback), kBusy);
  EXPECT_TRUE(shutdown_(1));
  ASSERT_EQ(first.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(first.get(), 0);
}

TEST_F(LeafStandin, TestControlEndsTheRunByItself) {
  ASSERT_EQ(setenv("LEAF_STANDIN_END_AFTER_MS", "30", 1), 0);
  auto result = StartRun(WriteConfig(ConfigText()));
  const auto status = result.wait_for(kHang);
  unsetenv("LEAF_STANDIN_END_AFTER_MS");
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_TRUE(Lines::WaitFor("tunnel ended"));
}

TEST_F(LeafStandin, ReloadRereadsTheFileAndKeepsTheOldOneWhenTheNewIsUnusable) {
  EXPECT_EQ(reload_(1), kNoRuntime);
  const std::string path = WriteConfig(ConfigText());
  auto result = StartRun(path);
  ASSERT_TRUE(Lines::WaitFor("starting"));

  WriteConfig(ConfigText("other.example.net", "8443"));
  EXPECT_EQ(reload_(1), 0);
  EXPECT_TRUE(Lines::WaitFor("reloaded, outbound Proxy: trojan other.example.net:8443"));

  WriteConfig(ConfigText("other.example.net", "not-a-port"));
  EXPECT_EQ(reload_(1), kUnusable);
  ASSERT_TRUE(DeleteFileW(kConfigPath));
  EXPECT_EQ(reload_(1), kUnreadable);
  EXPECT_TRUE(Running());

  EXPECT_TRUE(shutdown_(1));
  ASSERT_EQ(result.wait_for(kHang), std::future_status::ready);
}

TEST_F(LeafStandin, PingMeasuresEachTagAndReportsUnreachableOnes) {
  LoopbackPorts ports;
  const std::string config = PingConfig({{"7", ports.open_port()}, {"9", ports.closed_port()}});
  EXPECT_EQ(ping_(config.c_str(), "7,9,42", 4, Pings::Callback), 0);
  std::map<std::string, std::int32_t> results;
  for (const auto& [tag, value] : Pings::Take()) {
    EXPECT_TRUE(results.emplace(tag, value).second) << "reported twice: " << tag;
  }
  ASSERT_EQ(results.size(), 3u);
  EXPECT_GE(results["7"], 0);
  EXPECT_LT(results["7"], kUnreachable);
  EXPECT_EQ(results["9"], kUnreachable);
  EXPECT_EQ(results["42"], kUnreachable) << "a tag without an outbound";

  // One at a time gives the same answers.
  EXPECT_EQ(ping_(config.c_str(), "9,7", 1, Pings::Callback), 0);
  const auto sequential = Pings::Take();
  ASSERT_EQ(sequential.size(), 2u);
  EXPECT_EQ(sequential[0], (std::pair<std::string, std::int32_t>{"9", kUnreachable}));
  EXPECT_EQ(sequential[1].first, "7");
  EXPECT_LT(sequential[1].second, kUnreachable);
}

TEST_F(LeafStandin, PingWithAConfigurationThatIsNotJsonReportsEveryTagUnreachable) {
  EXPECT_NE(ping_("{not json", "a,b", 4, Pings::Callback), 0);
  const auto results = Pings::Take();
  ASSERT_EQ(results.size(), 2u);
  for (const auto& [tag, value] : results) EXPECT_EQ(value, kUnreachable) << tag;
}

TEST_F(LeafStandin, TrafficStatisticsOnlyWhileRunning) {
  std::uint64_t up = 7, down = 7;
  EXPECT_EQ(statistics_(1, &up, &down), kNoRuntime);
  auto result = StartRun(WriteConfig(ConfigText()));
  ASSERT_TRUE(Lines::WaitFor("starting"));
  EXPECT_EQ(statistics_(1, &up, &down), 0);
  EXPECT_EQ(up, 0u);
  EXPECT_EQ(down, 0u);
  EXPECT_TRUE(shutdown_(1));
  ASSERT_EQ(result.wait_for(kHang), std::future_status::ready);
}

}  // namespace
