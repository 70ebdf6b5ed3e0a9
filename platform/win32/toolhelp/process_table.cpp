#include <algorithm>
#include <set>

#include "kernel/utf8.h"
#include "scm/launch.h"
#include "scm/process_id.h"
#include "win/windows.h"
#include "winsim/locked_document.h"
#include "winsim/machine.h"
#include "winsim/processes.h"
#include "winsim/scm_hooks.h"

namespace winsim::processes {
namespace {

using nlohmann::json;

constexpr std::uint32_t kStopped = 1;          // SERVICE_STOPPED
constexpr std::uint32_t kWin32Process = 0x30;  // SERVICE_WIN32

std::wstring OwnImage() {
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return n > 0 && n < 4096 ? std::wstring(path, n) : std::wstring();
}

// The program of a service's binary path, as the service manager splits its command line and
// finds the program.
std::wstring ServiceImage(const std::wstring& binary_path) {
  const auto argv = scm::SplitCommandLine(text::Utf8FromWide(binary_path));
  if (argv.empty()) return std::wstring();
  const std::wstring program = text::WideFromUtf8(argv.front());
  const process::FoundProgram found = scm::FindProgram(program);
  return found.error == 0 ? found.windows : program;
}

}  // namespace

void RecordProcess(int pid, const std::wstring& image, const std::string& user) {
  const std::uint64_t start = scm::ProcessStartTime(pid);
  if (start == 0) return;
  LockedDocument doc("processes");
  json& list = doc.data()["processes"];
  if (!list.is_array()) list = json::array();
  list.push_back(
      {{"pid", pid}, {"start", start}, {"image", text::Utf8FromWide(image)}, {"user", user}});
  doc.Save();
}

std::vector<ProcessRecord> RunningProcesses() {
  std::vector<ProcessRecord> out;
  std::set<std::uint32_t> seen;
  auto add = [&](ProcessRecord record) {
    if (seen.insert(record.pid).second) out.push_back(std::move(record));
  };
  add({static_cast<std::uint32_t>(GetCurrentProcessId()), OwnImage(), CurrentUser()});

  for (const scm::ServiceSnapshot& s : scm::ListServices()) {
    if ((s.type & kWin32Process) == 0 || s.pid == 0 || s.state == kStopped) continue;
    add({s.pid, ServiceImage(s.binary_path), std::string(kSystemUser)});
  }

  LockedDocument doc("processes");
  json& list = doc.data()["processes"];
  if (!list.is_array()) return out;
  json alive = json::array();
  for (const json& p : list) {
    const scm::ProcessId id{p.value("pid", 0), p.value("start", std::uint64_t{0})};
    if (!scm::IsAlive(id)) continue;
    alive.push_back(p);
    add({static_cast<std::uint32_t>(id.pid), text::WideFromUtf8(p.value("image", std::string())),
         p.value("user", std::string())});
  }
  if (alive.size() != list.size()) {
    list = alive;
    doc.Save();
  }
  return out;
}

}  // namespace winsim::processes
