#include <signal.h>

#include <chrono>
#include <thread>

#include "process_id.h"
#include "service_db.h"
#include "text.h"
#include "win/svc.h"
#include "winsim/scm_hooks.h"

namespace winsim::scm {
namespace {

ServiceSnapshot Snapshot(const nlohmann::json& r) {
  ServiceSnapshot s;
  s.name = FromUtf8(r.value("name", ""));
  s.display_name = FromUtf8(r.value("display_name", ""));
  s.binary_path = FromUtf8(r.value("binary_path", ""));
  s.load_order_group = FromUtf8(r.value("group", ""));
  s.account = FromUtf8(r.value("account", ""));
  s.sddl = FromUtf8(r.value("sddl", ""));
  if (r.contains("dependencies")) {
    for (const auto& d : r["dependencies"])
      s.dependencies.push_back(FromUtf8(d.get<std::string>()));
  }
  s.type = U32(r, "type");
  s.start_type = U32(r, "start_type");
  s.error_control = U32(r, "error_control");
  s.tag = U32(r, "tag");
  s.state = U32(r, "state");
  s.controls_accepted = U32(r, "controls_accepted");
  s.exit_code = U32(r, "exit_code");
  s.service_exit_code = U32(r, "service_exit_code");
  s.checkpoint = U32(r, "checkpoint");
  s.wait_hint = U32(r, "wait_hint");
  s.pid = s.state == SERVICE_STOPPED ? 0 : U32(r, "pid");
  s.marked_for_delete = r.value("deleted", false);
  return s;
}

}  // namespace

std::vector<ServiceSnapshot> ListServices() {
  ServiceDatabase db;
  std::vector<ServiceSnapshot> out;
  for (const auto& [key, record] : db.Services().items()) out.push_back(Snapshot(record));
  return out;
}

std::optional<ServiceSnapshot> FindService(std::wstring_view name) {
  ServiceDatabase db;
  const nlohmann::json* record = db.Find(FoldCase(ToUtf8(name)));
  if (record == nullptr) return std::nullopt;
  return Snapshot(*record);
}

void KillServiceProcesses() {
  std::vector<ProcessId> victims;
  {
    ServiceDatabase db;
    for (auto& [key, record] : db.Services().items()) {
      const int pid = record.value("pid", 0);
      if (pid > 0) victims.push_back({pid, record.value("pid_start", std::uint64_t{0})});
    }
  }
  for (const ProcessId& p : victims) {
    if (IsAlive(p)) ::kill(p.pid, SIGKILL);
  }
  for (const ProcessId& p : victims) {
    while (IsAlive(p)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ServiceDatabase db;  // opening it marks the services of the killed processes STOPPED
  db.Save();
}

}  // namespace winsim::scm
