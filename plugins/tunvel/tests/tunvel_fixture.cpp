#include "tunvel_fixture.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "winsim/machine.h"
#include "winsim/os_version.h"
#include "winsim/testing/fresh_machine.h"

namespace tunvel_test {
namespace fs = std::filesystem;

TunvelProcess& TunvelProcess::Get() {
  // The machine goes with the process; the rest stays as long as the loaded library.
  static winsim::testing::FreshMachine machine;
  static TunvelProcess* process = new TunvelProcess;
  return *process;
}

TunvelProcess::TunvelProcess() {
  service_port = orvane_srv::testing::FreeLoopbackPort();
  ui_port = orvane_srv::testing::FreeLoopbackPort();
  folder = winsim::ProgramFilesDir() / "OrvaneApp";
  fs::create_directories(folder / "config");
  const fs::path bin = plugin_testing::BinDir();
  for (const char* file : {"tunvel_plugin.dll", "libOrvaneSrvDll.so"})
    fs::copy_file(bin / file, folder / file, fs::copy_options::overwrite_existing);
  std::ofstream(folder / "config" / "config.json")
      << R"({"VpnService": {"port": )" << service_port << R"(}, "TunvelPlugin": {"port": )"
      << ui_port << "}}";
  service = new orvane_srv::testing::FakeVpnService(service_port);
  log_file = winsim::UserLocalAppDataDir(winsim::kInteractiveUser) / "Temp" / "ORVANE" / "Log" /
             "tunvel_plugin.log";
  register_plugin = plugin_testing::LoadPlugin(folder / "tunvel_plugin.dll",
                                               "TunvelPluginCApiRegisterWithRegistrar");
}

void TunvelTest::SetUp() {
  ASSERT_NE(process_.register_plugin, nullptr);
  ASSERT_TRUE(process_.service->listening());
  process_.service->clear_calls();
  process_.service->set_reply_ec(0);
  winsim::os_version::SetOsVersion({});
  std::error_code ec;
  log_start_ = fs::file_size(process_.log_file, ec);
  if (ec) log_start_ = 0;
  process_.register_plugin(engine_.registrar("TunvelPluginCApi"));
}

void TunvelTest::TearDown() {
  // As the application ends: the bridge's call-back server stops, then the engine goes.
  if (engine_.engine() != nullptr) engine_.Call("vpn", "onDestroy");
  engine_.Destroy();
}

std::string TunvelTest::NewLog() const {
  std::ifstream in(process_.log_file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(log_start_));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TunvelTest::Eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tunvel_test
