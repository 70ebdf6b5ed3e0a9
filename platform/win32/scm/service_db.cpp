#include "service_db.h"

#include "process_id.h"
#include "text.h"
#include "win/svc.h"

namespace winsim::scm {

std::uint32_t U32(const nlohmann::json& record, const char* field) {
  auto it = record.find(field);
  return it != record.end() && it->is_number() ? it->get<std::uint32_t>() : 0;
}

nlohmann::json NewRecord() {
  return {{"state", SERVICE_STOPPED},
          {"controls_accepted", 0},
          {"exit_code", 0},
          {"service_exit_code", 0},
          {"checkpoint", 0},
          {"wait_hint", 0},
          {"pid", 0},
          {"pid_start", 0},
          {"deleted", false},
          {"handles", nlohmann::json::object()},
          {"dispatcher", false},
          {"channel", ""},
          {"start_token", ""},
          {"starter", ""}};
}

void MarkStopped(nlohmann::json& record) {
  record["state"] = SERVICE_STOPPED;
  record["controls_accepted"] = 0;
  record["checkpoint"] = 0;
  record["wait_hint"] = 0;
  record["pid"] = 0;
  record["pid_start"] = 0;
  record["dispatcher"] = false;
  record["channel"] = "";
  record["start_token"] = "";
}

bool RefreshRecord(nlohmann::json& record) {
  if ((U32(record, "type") & SERVICE_WIN32) == 0) return false;
  const std::uint32_t state = U32(record, "state");
  const int pid = record.value("pid", 0);
  if (pid != 0) {
    if (IsAlive({pid, record.value("pid_start", std::uint64_t{0})})) return false;
    // A process that ends without reporting STOPPED is reported as aborted.
    if (state != SERVICE_STOPPED && record.value("dispatcher", false)) {
      record["exit_code"] = ERROR_PROCESS_ABORTED;
      record["service_exit_code"] = 0;
    }
    MarkStopped(record);
    return true;
  }
  if (state == SERVICE_START_PENDING) {
    // A start whose starter died before the process was recorded never completes.
    auto starter = ParseProcessKey(record.value("starter", ""));
    if (!starter || !IsAlive(*starter)) {
      MarkStopped(record);
      return true;
    }
  }
  return false;
}

void AddHandle(nlohmann::json& record, int delta) {
  nlohmann::json& handles = record["handles"];
  if (!handles.is_object()) handles = nlohmann::json::object();
  const std::string key = ProcessKey(SelfProcess());
  const int count = handles.value(key, 0) + delta;
  if (count > 0) {
    handles[key] = count;
  } else {
    handles.erase(key);
  }
}

ServiceDatabase::ServiceDatabase() : doc_("services") {
  if (!doc_.data()["services"].is_object()) doc_.data()["services"] = nlohmann::json::object();
  if (Refresh()) doc_.Save();
}

bool ServiceDatabase::Refresh() {
  bool changed = false;
  nlohmann::json& services = Services();
  for (auto it = services.begin(); it != services.end();) {
    nlohmann::json& record = it.value();
    changed |= RefreshRecord(record);
    nlohmann::json& handles = record["handles"];
    if (handles.is_object()) {
      for (auto h = handles.begin(); h != handles.end();) {
        auto owner = ParseProcessKey(h.key());
        if (!owner || !IsAlive(*owner)) {
          h = handles.erase(h);
          changed = true;
        } else {
          ++h;
        }
      }
    }
    if (record.value("deleted", false) && U32(record, "state") == SERVICE_STOPPED &&
        (!handles.is_object() || handles.empty())) {
      it = services.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed;
}

nlohmann::json* ServiceDatabase::Find(const std::string& key) {
  auto it = Services().find(key);
  return it == Services().end() ? nullptr : &it.value();
}

nlohmann::json* ServiceDatabase::FindDisplayName(const std::string& display_name) {
  const std::string folded = FoldCase(display_name);
  for (auto& [key, record] : Services().items()) {
    if (FoldCase(record.value("display_name", "")) == folded) return &record;
  }
  return nullptr;
}

nlohmann::json& ServiceDatabase::Insert(const std::string& key, nlohmann::json record) {
  Services()[key] = std::move(record);
  return Services()[key];
}

std::uint32_t ServiceDatabase::NextTag(const std::string& group) {
  nlohmann::json& tags = doc_.data()["tags"];
  if (!tags.is_object()) tags = nlohmann::json::object();
  const std::uint32_t tag = tags.value(FoldCase(group), 0u) + 1;
  tags[FoldCase(group)] = tag;
  return tag;
}

void ServiceDatabase::Save() {
  Refresh();
  doc_.Save();
}

}  // namespace winsim::scm
