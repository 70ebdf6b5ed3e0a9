// The leaf binding against the stand-in engine and a recording user interface: start, stop,
// an engine that ends by itself, reload, files that cannot be written, the engine's call-backs,
// the stop/start race and the exit step.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <plog/Log.h>

#include "leaf/leaf_api.h"
#include "leaf/leaf_proxy.h"
#include "leaf_testing/leaf_testing.h"
#include "leaf_testing/ping_targets.h"
#include "connection_state/connection_state.h"
#include "ui_callback/ui_callback.h"
#include "leaf_testing/ui_server.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace {

namespace api = Tamrel::vpn::Leaf;
namespace fs = std::filesystem;
using leaf_testing::LoopbackPorts;
using leaf_testing::PingConfig;
using leaf_testing::UiMessage;
using leaf_testing::UiServer;
using Tamrel::vpn::Leaf::LeafProxy;

constexpr auto kHang = std::chrono::seconds(20);

std::string Read(const std::wstring& path) {
  return winsim::testing::MachineFileExists(path) ? winsim::testing::ReadMachineFile(path) : "";
}

// Service log lines, from whichever thread wrote them.
class CaptureAppender : public plog::IAppender {
 public:
  void write(const plog::Record& record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.emplace_back(record.getMessage());
  }
  std::size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t count = 0;
    for (const std::string& message : messages_) count += message == text;
    return count;
  }
  std::size_t CountStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t count = 0;
    for (const std::string& message : messages_) count += message.rfind(prefix, 0) == 0;
    return count;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

class LeafBinding : public winsim::testing::MachineTest {
 protected:
  LeafBinding() : logger_(plog::debug), folder_(L"C:\\Program Files\\Orvane") {
    logger_.addAppender(&capture_);
    ConnectionState = kConnectionNone;
    CreateUiChannelOnPort(ui_.port());
    // A copy of its own, so that this test's engine and its unloading are this test's alone.
    winsim::testing::MakeMachineFolder(folder_ + L"\\Log");
    winsim::testing::PlantFile(folder_ + L"\\leaf.dll",
                               winsim::testing::ReadMachineFile(winsim::testing::WindowsPathOf(
                                   leaf_testing::BinDir() / "leaf.dll")));
    proxy_ = std::make_unique<LeafProxy>();
    EXPECT_EQ(proxy_->Init(folder_), 0);
  }
  ~LeafBinding() override {
    proxy_.reset();
    UiChannelGlobalsExit();
  }

  static std::wstring LeafConf() { return L"C:\\ProgramData\\ORVANE\\Connection\\leaf.conf"; }
  std::string EngineLog() const { return Read(folder_ + L"\\Log\\LeafLog.log"); }

  // The engine reports itself through the stand-in's statistics export while it runs.
  bool EngineRunning() {
    leaf_testing::Library engine(folder_ + L"\\leaf.dll");
    const auto statistics = engine.Find<api::LeafTrafficStatisticsFn>(api::kLeafTrafficStatistics);
    std::uint64_t up = 0, down = 0;
    return statistics(1, &up, &down) == 0;
  }
  bool WaitUntilEngineRunning() {
    const auto until = std::chrono::steady_clock::now() + kHang;
    while (!EngineRunning()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool WaitForEngineLine(const std::string& part) {
    const auto until = std::chrono::steady_clock::now() + kHang;
    while (EngineLog().find(part) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // StopVpn's leaf branch: stop, then the state is cleared.
  bool StopVpn() {
    const bool stopped = proxy_->LeafStop();
    ConnectionState = kConnectionNone;
    return stopped;
  }
  // A file where the Connection folder should be: nothing can be written below it.
  void BlockConnectionFolder() {
    winsim::testing::PlantFile(L"C:\\ProgramData\\ORVANE\\Connection", "in the way");
  }

  CaptureAppender capture_;
  plog::Logger<PLOG_DEFAULT_INSTANCE_ID> logger_;
  UiServer ui_;
  const std::wstring folder_;
  std::unique_ptr<LeafProxy> proxy_;
};

TEST_F(LeafBinding, StartRunsTheEngineAndStopEndsItAndTellsTheUi) {
  const std::string config = leaf_testing::ConfigText();
  ASSERT_EQ(proxy_->LeafStart(config, "session-1"), 0);
  EXPECT_EQ(ConnectionState.load(), kConnectionLeaf);
  // Stored as a text-mode write stores it.
  EXPECT_EQ(Read(LeafConf()),
            leaf_testing::ConfigText("node.example.net", "443", "s3cret-pass", "Proxy", true));
  ASSERT_TRUE(WaitUntilEngineRunning());
  ASSERT_TRUE(WaitForEngineLine(" up "));  // engine lines reach LeafLog.log

  EXPECT_TRUE(StopVpn());
  EXPECT_FALSE(EngineRunning()) << "a stop answers only once the engine has ended";
  ASSERT_TRUE(ui_.WaitForCount(1));
  EXPECT_EQ(ui_.Received(), (std::vector<UiMessage>{{2, "session-1", ""}}));
  EXPECT_EQ(ConnectionState.load(), kConnectionNone);
  EXPECT_EQ(EngineLog().find("s3cret-pass"), std::string::npos);
  EXPECT_EQ(capture_.Count("leaf thread over 0"), 1u);
}

// leaf.conf's Windows path reaches the engine as UTF-8, and the engine reads its file by it.
TEST_F(LeafBinding, StartHandsTheEngineItsFileByItsWindowsPath) {
  const std::wstring conf = LeafConf();
  const int started = proxy_->LeafStart(leaf_testing::ConfigText(), "session-1");
  const bool running = started == 0 && WaitUntilEngineRunning();
  const bool stopped = StopVpn();
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(running);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(winsim::testing::MachineFileExists(conf));
  // The engine ran its tunnel on that file until the stop, and the end reached the UI.
  ASSERT_TRUE(ui_.WaitForCount(1));
  EXPECT_EQ(capture_.Count("leaf thread over 0"), 1u);
}

TEST_F(LeafBinding, AnEngineThatEndsByItselfClearsTheStateAndANewStartWorks) {
  ASSERT_EQ(setenv("LEAF_STANDIN_END_AFTER_MS", "20", 1), 0);
  const int started = proxy_->LeafStart(leaf_testing::ConfigText(), "dropped");
  const bool stopped = ui_.WaitForCount(1);
  unsetenv("LEAF_STANDIN_END_AFTER_MS");  // the engine has read it by now
  ASSERT_EQ(started, 0);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(ui_.Received(), (std::vector<UiMessage>{{2, "dropped", ""}}));
  EXPECT_EQ(ConnectionState.load(), kConnectionNone);

  // A stop after the end finds the run ended: one shutdown request, no waiting.
  capture_.Clear();
  EXPECT_TRUE(proxy_->LeafStop());
  EXPECT_EQ(capture_.CountStartingWith("loop try stop leaf (bool) "), 1u);

  ASSERT_EQ(proxy_->LeafStart(leaf_testing::ConfigText(), "second"), 0);
  ASSERT_TRUE(WaitUntilEngineRunning());
  EXPECT_TRUE(StopVpn());
  ASSERT_TRUE(ui_.WaitForCount(2));
  EXPECT_EQ(ui_.Received().back(), (UiMessage{2, "second", ""}));
}

TEST_F(LeafBinding, AnEngineThatRefusesItsConfigurationEndsTheTunnel) {
  // Caught by the engine, not the binding: the start succeeds, the engine returns at once.
  ASSERT_EQ(proxy_->LeafStart(leaf_testing::ConfigText("node.example.net", ""), "bad"), 0);
  ASSERT_TRUE(ui_.WaitForCount(1));
  EXPECT_EQ(ui_.Received(), (std::vector<UiMessage>{{2, "bad", ""}}));
  EXPECT_EQ(ConnectionState.load(), kConnectionNone);
  EXPECT_TRUE(WaitForEngineLine("config error: [Proxy] Proxy has no port number"));
}

TEST_F(LeafBinding, ReloadRewritesTheFileForTheRunningEngine) {
  ASSERT_EQ(proxy_->LeafStart(leaf_testing::ConfigText(), "s"), 0);
  ASSERT_TRUE(WaitUntilEngineRunning());

  const std::string changed = leaf_testing::ConfigText("other.example.net", "8443");
  EXPECT_EQ(proxy_->LeafReload(changed), 0);
  EXPECT_EQ(Read(LeafConf()),
            leaf_testing::ConfigText("other.example.net", "8443", "s3cret-pass", "Proxy", true));
  EXPECT_TRUE(WaitForEngineLine("reloaded, outbound Proxy: trojan other.example.net:8443"));
  // The engine's own refusal is the answer.
  EXPECT_EQ(proxy_->LeafReload(leaf_testing::ConfigText("other.example.net", "0")), 4);

  // A file that cannot be written is 2, and the engine is not asked to reload.
  ASSERT_TRUE(DeleteFileW(LeafConf().c_str()));
  winsim::testing::MakeMachineFolder(LeafConf());
  EXPECT_EQ(proxy_->LeafReload(leaf_testing::ConfigText("third.example.net")), 2);
  EXPECT_EQ(capture_.Count("write config error"), 1u);
  EXPECT_TRUE(EngineRunning());
  EXPECT_EQ(EngineLog().find("third.example.net"), std::string::npos);
  EXPECT_TRUE(StopVpn());
}

TEST_F(LeafBinding, AStartWhoseFileCannotBeWrittenFailsAndLeavesNoTrace) {
  BlockConnectionFolder();
  EXPECT_EQ(proxy_->LeafStart(leaf_testing::ConfigText(), "never"), 3);
  EXPECT_EQ(ConnectionState.load(), kConnectionNone);
  EXPECT_EQ(capture_.Count("write config error"), 1u);
  EXPECT_EQ(capture_.Count("leaf thread start"), 0u) << "no engine thread";
  EXPECT_FALSE(EngineRunning());

  // Nothing ran, so a stop has nothing to wait for, and the user interface heard nothing.
  EXPECT_TRUE(proxy_->LeafStop());
  EXPECT_EQ(capture_.CountStartingWith("loop try stop leaf (bool) "), 1u);
  EXPECT_TRUE(ui_.Received().empty());
}

TEST_F(LeafBinding, AnUnloadedBindingStartsNothing) {
  LeafProxy unloaded;
  EXPECT_EQ(unloaded.LeafStart(leaf_testing::ConfigText(), "s"), 126);
  EXPECT_EQ(unloaded.LeafReload(leaf_testing::ConfigText()), 126);
  EXPECT_FALSE(unloaded.LeafStop());
  EXPECT_EQ(ConnectionState.load(), kConnectionNone);
  EXPECT_FALSE(winsim::testing::MachineFileExists(LeafConf()));
}

TEST_F(LeafBinding, LogCallbacksWriteLinesAndSurviveBadArguments) {
  api::CbLog(nullptr, 5);
  api::CbLog("abc", -1);
  api::CbLog(nullptr, -3);
  api::CbLog("abcdef", 3);  // not NUL-terminated at `length`
  api::CbLog("", 0);
  api::CbLog(nullptr, 0);
  EXPECT_EQ(EngineLog(), "abc\n\n\n");
}

TEST_F(LeafBinding, PingResultsReachTheUiAsUnsignedDecimals) {
  LoopbackPorts ports;
  const std::string config = PingConfig({{"7", ports.open_port()}, {"9", ports.closed_port()}});
  LeafProxy::ThreadProcLeafPing(proxy_.get(), config, "7,9", 4);
  ASSERT_TRUE(ui_.WaitForCount(2));
  std::map<std::string, UiMessage> by_tag;
  for (const UiMessage& message : ui_.Received()) by_tag.emplace(message.message, message);
  ASSERT_EQ(by_tag.size(), 2u);
  EXPECT_EQ(by_tag["7"].id, 1);
  EXPECT_LT(std::stoul(by_tag["7"].message2), 65535u);
  EXPECT_EQ(by_tag["9"], (UiMessage{1, "9", "65535"}));

  api::CbPing("11", -1);
  api::CbPing(nullptr, 5);  // no tag: nothing to report
  ASSERT_TRUE(ui_.WaitForCount(3));
  EXPECT_EQ(ui_.Received().back(), (UiMessage{1, "11", "4294967295"}));
}

// StartVpn and StopVpn as the RPC handlers run them, back to back under the connection mutex,
// with the engine stopped before it started, while it runs, and as it ends by itself.
TEST_F(LeafBinding, StopAndStartNeverMixUpTwoRuns) {
  constexpr int kRounds = 45;
  std::mutex connection;
  int starts = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int variant = round % 3;
    if (variant == 2) setenv("LEAF_STANDIN_END_AFTER_MS", "1", 1);
    {
      std::lock_guard<std::mutex> hold(connection);
      ASSERT_EQ(ConnectionState.load(), kConnectionNone) << "round " << round;
      ASSERT_EQ(proxy_->LeafStart(leaf_testing::ConfigText(), "s" + std::to_string(round)), 0)
          << "round " << round;
      ++starts;
      // An engine told to end at once may already have cleared it.
      if (variant != 2) {
        ASSERT_EQ(ConnectionState.load(), kConnectionLeaf) << "round " << round;
      }
    }
    if (variant == 1) {
      ASSERT_TRUE(WaitUntilEngineRunning());
      EXPECT_EQ(ConnectionState.load(), kConnectionLeaf) << "round " << round;
    }
    {
      std::lock_guard<std::mutex> hold(connection);
      if (ConnectionState.load() == kConnectionLeaf) {
        EXPECT_TRUE(StopVpn()) << "round " << round;
      }
      ConnectionState = kConnectionNone;
    }
    // Only now: the engine reads the control when its run starts.
    unsetenv("LEAF_STANDIN_END_AFTER_MS");
    // Whatever ended the run, it has ended once the stop (or the state) says so.
    EXPECT_FALSE(EngineRunning()) << "round " << round;
  }
  ASSERT_TRUE(ui_.WaitForCount(static_cast<std::size_t>(starts)));
  std::map<std::string, int> stops;
  for (const UiMessage& message : ui_.Received()) {
    EXPECT_EQ(message.id, 2);
    ++stops[message.message];
  }
  EXPECT_EQ(stops.size(), static_cast<std::size_t>(kRounds));
  for (const auto& [session, count] : stops) EXPECT_EQ(count, 1) << session;
  // Two engines never ran at once.
  EXPECT_EQ(EngineLog().find("already running"), std::string::npos);
}

// Asks the host's loader itself whether the library's file is mapped.
bool LibraryLoaded(const std::wstring& path) {
  void* handle = ::dlopen(winsim::testing::HostPathOf(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST_F(LeafBinding, ExitStepStopsTheEngineBeforeFreeingTheLibrary) {
  ASSERT_EQ(proxy_->LeafStart(leaf_testing::ConfigText(), "at-exit"), 0);
  ASSERT_TRUE(WaitUntilEngineRunning());
  ASSERT_TRUE(LibraryLoaded(folder_ + L"\\leaf.dll"));
  proxy_.reset();
  // The engine thread had ended and told the user interface before the library went away.
  EXPECT_EQ(ui_.Received(), (std::vector<UiMessage>{{2, "at-exit", ""}}));
  EXPECT_FALSE(LibraryLoaded(folder_ + L"\\leaf.dll"));
  EXPECT_EQ(capture_.Count("send stop event to UI over"), 1u);
}

TEST_F(LeafBinding, ExitStepKeepsTheLibraryWhenTheEngineThreadDoesNotEndInTime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process: giving up on a thread is final for the process.
  EXPECT_EXIT(
      {
        ui_.Hold();  // the engine thread's stop message hangs
        proxy_->SetExitWaitForTesting(std::chrono::milliseconds(100));
        if (proxy_->LeafStart(leaf_testing::ConfigText(), "hung") != 0) std::_Exit(2);
        if (!WaitUntilEngineRunning()) std::_Exit(3);
        proxy_.reset();
        if (!LibraryLoaded(folder_ + L"\\leaf.dll")) std::_Exit(4);
        ui_.Release();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// An engine that takes no notice of leaf_shutdown: the stop gives up at its limit instead of
// holding the connection mutex for ever, and no second engine starts beside the first.
TEST_F(LeafBinding, AStopGivesUpOnAnEngineThatNeverEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process: the hung engine thread stays for the rest of the process.
  EXPECT_EXIT(
      {
        setenv("LEAF_STANDIN_IGNORE_SHUTDOWN", "1", 1);
        proxy_->SetStopWaitForTesting(std::chrono::milliseconds(300));
        proxy_->SetExitWaitForTesting(std::chrono::milliseconds(100));
        if (proxy_->LeafStart(leaf_testing::ConfigText(), "hung") != 0) std::_Exit(2);
        if (!WaitUntilEngineRunning()) std::_Exit(3);
        if (StopVpn()) std::_Exit(4);
        if (capture_.Count("leaf did not stop in 300 ms") != 1) std::_Exit(5);
        if (!EngineRunning()) std::_Exit(6);
        if (proxy_->LeafStart(leaf_testing::ConfigText(), "second") != 85) std::_Exit(7);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
