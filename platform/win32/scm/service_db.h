// The machine-wide service database: one locked JSON document shared by every process.
// Opening it also brings it up to date: services whose process died read as STOPPED, handles
// of dead processes are dropped, and services marked for deletion go once stopped and unused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "winsim/locked_document.h"

namespace winsim::scm {

// Record fields, each a number or text unless noted:
//   name display_name type start_type error_control binary_path group tag dependencies (list)
//   account sddl state controls_accepted exit_code service_exit_code checkpoint wait_hint
//   pid pid_start deleted (bool) handles ({process key: count}) start_token starter (process
//   key) start_args (list) dispatcher (bool: the process's dispatcher is connected) channel
class ServiceDatabase {
 public:
  ServiceDatabase();
  ServiceDatabase(const ServiceDatabase&) = delete;
  ServiceDatabase& operator=(const ServiceDatabase&) = delete;

  // Key is FoldCase(name); null when there is no such service.
  nlohmann::json* Find(const std::string& key);
  nlohmann::json* FindDisplayName(const std::string& display_name);
  nlohmann::json& Insert(const std::string& key, nlohmann::json record);
  nlohmann::json& Services() { return doc_.data()["services"]; }
  std::uint32_t NextTag(const std::string& group);

  // Writes the document back, after applying the pending deletions.
  void Save();

 private:
  bool Refresh();
  LockedDocument doc_;
};

// Marks a service whose process is gone as STOPPED; true when something changed.
bool RefreshRecord(nlohmann::json& record);
// The state of a service with no process: STOPPED, no pid, no channel.
void MarkStopped(nlohmann::json& record);
// Counts this process's open handle to a service up or down.
void AddHandle(nlohmann::json& record, int delta);
nlohmann::json NewRecord();
std::uint32_t U32(const nlohmann::json& record, const char* field);

}  // namespace winsim::scm
