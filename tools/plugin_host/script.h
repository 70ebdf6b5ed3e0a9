// The script runner: plays the Dart side of the application against the engine's channels.
// It runs on a thread of its own; replies and events are printed as they arrive while it waits.
#pragma once

#include <flutter_windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "winsim/flutter_dart.h"

namespace plugin_host {

// Writes whole lines; shared by the script thread and the platform thread.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void Line(const std::string& text);

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

class Script {
 public:
  // Loads a plugin library on the platform thread; false when it failed (already printed).
  using Loader = std::function<bool(const std::string& library, const std::string& export_name)>;

  Script(FlutterDesktopEngineRef engine, Printer& printer, std::chrono::milliseconds timeout,
         Loader loader);

  // Runs one script line; false once the script asked to quit.
  bool Execute(const std::string& line);

  // Commands that failed: a bad line, a load failure, a missing reply, too few events.
  int failures() const { return failures_; }

 private:
  using Clock = std::chrono::steady_clock;

  void Fail(const std::string& text);
  void Call(const std::string& channel, const std::string& method, const std::string& argument);
  void Wait(const std::vector<std::string>& words);
  // Handles arriving replies and native messages until `done` or the deadline.
  bool PumpUntil(const std::function<bool()>& done, Clock::time_point deadline);
  void Handle(winsim::flutter::DartInbound& inbound);
  void PrintEvent(const std::string& channel, const std::vector<std::uint8_t>& data);
  void PrintNativeCall(const std::string& channel, const std::vector<std::uint8_t>& data);

  FlutterDesktopEngineRef engine_;
  Printer& printer_;
  std::chrono::milliseconds timeout_;
  Loader loader_;
  int failures_ = 0;
  std::set<std::string> listening_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> replies_;
  std::size_t events_seen_ = 0;
  std::size_t events_consumed_ = 0;
};

}  // namespace plugin_host
