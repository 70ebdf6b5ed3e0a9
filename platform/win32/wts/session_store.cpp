#include "session_store.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "winsim/locked_document.h"
#include "winsim/machine.h"

namespace winsim::sessions {
namespace {

constexpr const char* kDocument = "sessions";

Snapshot Defaults() {
  Snapshot snapshot;
  snapshot.console = 1;
  snapshot.sessions = {{0, "Services", 4 /* WTSDisconnected */, ""},
                       {1, "Console", 0 /* WTSActive */, std::string(kInteractiveUser)}};
  return snapshot;
}

}  // namespace

Snapshot ReadSnapshot() {
  LockedDocument doc(kDocument);
  const nlohmann::json& data = doc.data();
  if (!data.contains("sessions")) return Defaults();
  Snapshot snapshot;
  snapshot.console = data.value("console", kNoConsoleSession);
  for (const nlohmann::json& item : data["sessions"]) {
    snapshot.sessions.push_back({item.value("id", 0u), item.value("station", std::string()),
                                 item.value("state", 0), item.value("user", std::string())});
  }
  return snapshot;
}

void SetSessions(std::uint32_t console_session_id, const std::vector<Session>& sessions) {
  for (const Session& s : sessions) {
    if (s.state < 0 || s.state > 9) throw std::invalid_argument("not a WTS_CONNECTSTATE_CLASS");
  }
  LockedDocument doc(kDocument);
  nlohmann::json list = nlohmann::json::array();
  for (const Session& s : sessions) {
    list.push_back({{"id", s.id}, {"station", s.station}, {"state", s.state}, {"user", s.user}});
  }
  doc.data() = {{"console", console_session_id}, {"sessions", std::move(list)}};
  doc.Save();
  // A user who is logged on has a loaded profile, so the user's folders exist.
  std::error_code ec;
  for (const Session& s : sessions) {
    if (s.user.empty()) continue;
    for (const auto& dir :
         {UserLocalAppDataDir(s.user), UserRoamingAppDataDir(s.user), UserTempDir(s.user)}) {
      std::filesystem::create_directories(dir, ec);
    }
  }
}

std::vector<Session> ListSessions() { return ReadSnapshot().sessions; }

std::uint32_t ConsoleSessionId() { return ReadSnapshot().console; }

}  // namespace winsim::sessions
