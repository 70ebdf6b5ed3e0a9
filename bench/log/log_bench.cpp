// Log lines per second through the service's logger set-up (text formatter, CR LF, rolling at
// 1 MiB over 5 files), beside the same bytes written by a bare fwrite loop as the floor.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "plog/Appenders/RollingFileAppender.h"
#include "plog/Converters/NativeEOLConverter.h"
#include "plog/Converters/UTF8Converter.h"
#include "plog/Formatters/TxtFormatter.h"
#include "plog/Log.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInstance = 100;
using ServiceAppender =
    plog::RollingFileAppender<plog::TxtFormatter, plog::NativeEOLConverter<plog::UTF8Converter>>;

fs::path MakeFolder() {
  std::string pattern = (fs::temp_directory_path() / "plog-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct LogSetup {
  fs::path folder = MakeFolder();
  ServiceAppender appender{(folder / "VpnService.log").c_str(), 0x100000, 5};
  plog::Logger<kInstance> logger{plog::debug};
  LogSetup() { logger.addAppender(&appender); }
  ~LogSetup() { fs::remove_all(folder); }
};
std::unique_ptr<LogSetup> logSetup;

namespace Tamrel::vpn::Leaf {
struct LeafProxy {
  // A typical service line: a member function, a text and two numbers.
  static void LogOne(int port, int code) {
    PLOG_INFO_(kInstance) << "VpnServiceImpl StartVpn result, port: " << port << " ec: " << code;
  }
};
}  // namespace Tamrel::vpn::Leaf

void BM_RollingFileAppender(benchmark::State& state) {
  if (state.thread_index() == 0) logSetup = std::make_unique<LogSetup>();
  int i = 0;
  for (auto _ : state) Tamrel::vpn::Leaf::LeafProxy::LogOne(50156, i++);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) logSetup.reset();
}
BENCHMARK(BM_RollingFileAppender)->Threads(1)->Threads(8)->UseRealTime();

// The floor: the same line, already formatted, appended with fwrite (stdio buffering, its lock).
struct FwriteSetup {
  fs::path folder = MakeFolder();
  std::FILE* file = std::fopen((folder / "floor.log").c_str(), "ab");
  const std::string line =
      "2026-12-13 21:37:10.042 INFO  [7736] [Tamrel::vpn::Leaf::LeafProxy::LogOne@47] "
      "VpnServiceImpl StartVpn result, port: 50156 ec: 12345\r\n";
  ~FwriteSetup() {
    std::fclose(file);
    fs::remove_all(folder);
  }
};
std::unique_ptr<FwriteSetup> fwriteSetup;

void BM_FwriteFloor(benchmark::State& state) {
  if (state.thread_index() == 0) fwriteSetup = std::make_unique<FwriteSetup>();
  for (auto _ : state) {
    std::fwrite(fwriteSetup->line.data(), 1, fwriteSetup->line.size(), fwriteSetup->file);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) fwriteSetup.reset();
}
BENCHMARK(BM_FwriteFloor)->Threads(1)->Threads(8)->UseRealTime();

// A record above the logger's maximum severity: only the check, the stream is not built.
void BM_SkippedVerboseRecord(benchmark::State& state) {
  logSetup = std::make_unique<LogSetup>();
  for (auto _ : state) PLOG_VERBOSE_(kInstance) << "not written " << state.iterations();
  state.SetItemsProcessed(state.iterations());
  logSetup.reset();
}
BENCHMARK(BM_SkippedVerboseRecord);

}  // namespace

BENCHMARK_MAIN();
