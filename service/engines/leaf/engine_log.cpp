/*
 * Holds the one engine log writer behind a mutex taken by both installing and writing, so a writer
 * is never replaced or destroyed while a line goes through it.
 */
#include "engine_log.h"

#include <mutex>

namespace Tamrel::vpn::Leaf {

namespace {

struct EngineLog {
  std::mutex mutex;
  std::unique_ptr<LeafLogWriter> writer;
};

EngineLog& Holder() {
  static EngineLog* const holder = new EngineLog;  // never deleted, see the header
  return *holder;
}

}  // namespace

void InstallEngineLog(std::unique_ptr<LeafLogWriter> writer) {
  EngineLog& log = Holder();
  std::lock_guard<std::mutex> hold(log.mutex);
  log.writer = std::move(writer);
}

void WriteEngineLog(std::string_view line) {
  EngineLog& log = Holder();
  std::lock_guard<std::mutex> hold(log.mutex);
  if (log.writer != nullptr) log.writer->Write(line);
}

void CloseEngineLog() { InstallEngineLog(nullptr); }

}  // namespace Tamrel::vpn::Leaf
