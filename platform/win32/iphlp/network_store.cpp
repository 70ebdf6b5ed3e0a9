#include "iphlp/network_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "iphlp/network_json.h"
#include "src/journal_file.h"
#include "winsim/machine.h"

namespace winsim::network {
namespace fs = std::filesystem;
namespace {

using nlohmann::json;

// The document keeps the name every machine document has; its lock is the one it always had.
constexpr const char* kDocument = "network.json";
constexpr const char* kLock = "network.json.lock";
constexpr const char* kJournal = "network.journal";
// The journal is folded into the document once it is this much larger than the document, or
// than the floor: a reader starting afresh reads a few times the table at most.
constexpr std::size_t kJournalFoldFloorBytes = 1024 * 1024;
constexpr std::size_t kJournalFoldRatio = 4;

using journal::Fail;
using journal::Fd;
using journal::HeaderFor;

std::string NewEpoch() {
  std::random_device random;
  const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) | random();
  return std::to_string(value);
}

json RouteIdentity(const Route& r) {
  return {{"destination", r.destination},
          {"mask", r.mask},
          {"nextHop", r.next_hop},
          {"ifIndex", r.if_index}};
}

bool SameIdentity(const Route& r, const Route& other) {
  return r.if_index == other.if_index && r.destination == other.destination &&
         r.mask == other.mask && r.next_hop == other.next_hop;
}

void ApplyRecord(const json& record, NetworkState* state) {
  if (const auto added = record.find("add"); added != record.end()) {
    state->routes.push_back(RouteFrom(*added));
    state->rows.push_back(RowOf(state->routes.back()));
  } else if (const auto deleted = record.find("delete"); deleted != record.end()) {
    const Route identity = RouteFrom(*deleted);
    const auto it = std::find_if(state->routes.begin(), state->routes.end(),
                                 [&](const Route& r) { return SameIdentity(r, identity); });
    if (it != state->routes.end()) {
      state->rows.erase(state->rows.begin() + (it - state->routes.begin()));
      state->routes.erase(it);
    }
  }
}

std::vector<MIB_IPFORWARDROW> RowsOf(const std::vector<Route>& routes) {
  std::vector<MIB_IPFORWARDROW> rows;
  rows.reserve(routes.size());
  for (const Route& r : routes) rows.push_back(RowOf(r));
  return rows;
}

// A document with no adapter list (or table) yet has the defaults; an empty list is a machine
// whose adapters (or routes) were all removed.
NetworkState StateFrom(const json& doc) {
  NetworkState state;
  const auto adapters = doc.find("adapters");
  if (adapters == doc.end() || adapters->is_null()) {
    state.adapters = DefaultAdapters();
  } else if (adapters->is_array()) {
    for (const json& j : *adapters) state.adapters.push_back(AdapterFrom(j));
  }
  const auto routes = doc.find("routes");
  if (routes == doc.end() || routes->is_null()) {
    state.routes = DefaultRoutes();
  } else if (routes->is_array()) {
    for (const json& j : *routes) state.routes.push_back(RouteFrom(j));
  }
  state.rows = RowsOf(state.routes);
  return state;
}

}  // namespace

NetworkStore& NetworkStore::Get() {
  // Never destroyed: other statics may still reach the network at process exit. A child forked
  // while another thread held it gets it unlocked; its copy stays good, as every lock checks it,
  // but the lock file's description is the parent's, so the child opens its own.
  static NetworkStore* store = [] {
    ::pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); },
                     [] {
                       NetworkStore& self = Get();
                       if (self.lock_fd_ >= 0) ::close(self.lock_fd_);
                       self.lock_fd_ = -1;
                       self.mutex_.unlock();
                     });
    return new NetworkStore();
  }();
  return *store;
}

NetworkStore::~NetworkStore() { CloseFiles(); }

NetworkStore::Locked::Locked(NetworkStore& store)
    : store_(store), in_process_(store.mutex_), unwinding_(std::uncaught_exceptions()) {
  const fs::path dir = StateDir();
  if (dir != store_.dir_) {
    store_.CloseFiles();
    store_.dir_ = dir;
    store_.header_.clear();
  }
  store_.LockFile(false);
  try {
    store_.Refresh();
  } catch (...) {
    store_.header_.clear();
    store_.CloseFiles();  // closing releases the lock
    throw;
  }
}

// A holder that left by an exception, or edited without rewriting, may have changed the state
// without recording it: read it all again next time.
NetworkStore::Locked::~Locked() {
  if (edited_ || std::uncaught_exceptions() > unwinding_) store_.header_.clear();
  store_.Unlock();
}

void NetworkStore::Locked::AddRoute(const Route& route) {
  store_.state_.routes.push_back(route);
  store_.state_.rows.push_back(RowOf(route));
  Append(json{{"add", RouteJson(route)}}.dump() + "\n");
}

void NetworkStore::Locked::DeleteRoute(std::size_t position) {
  const Route route = store_.state_.routes.at(position);
  const auto at = static_cast<std::ptrdiff_t>(position);
  store_.state_.routes.erase(store_.state_.routes.begin() + at);
  store_.state_.rows.erase(store_.state_.rows.begin() + at);
  Append(json{{"delete", RouteIdentity(route)}}.dump() + "\n");
}

NetworkState& NetworkStore::Locked::Edit() {
  edited_ = true;
  return store_.state_;
}

void NetworkStore::Locked::Rewrite() {
  try {
    store_.state_.rows = RowsOf(store_.state_.routes);
    store_.Compact();
  } catch (...) {
    store_.header_.clear();
    throw;
  }
  edited_ = false;
}

void NetworkStore::Locked::Append(const std::string& line) {
  try {
    store_.read_to_ = journal::AppendAt(store_.journal_fd_, store_.read_to_, line, "network");
    if (static_cast<std::size_t>(store_.read_to_) >
        std::max(kJournalFoldFloorBytes, kJournalFoldRatio * store_.document_size_)) {
      store_.Compact();
    }
  } catch (...) {
    store_.header_.clear();
    throw;
  }
}

void NetworkStore::LockFile(bool reopen) {
  if (reopen && lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  if (lock_fd_ < 0) {
    const fs::path lock = dir_ / kLock;
    lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0 && errno == ENOENT) {
      fs::create_directories(dir_);
      lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (lock_fd_ < 0) Fail("open network lock");
  }
  while (::flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      ::close(lock_fd_);
      lock_fd_ = -1;
      errno = error;
      Fail("flock network");
    }
  }
}

void NetworkStore::Unlock() {
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_UN) != 0) {
    ::close(lock_fd_);  // closing releases it as well
    lock_fd_ = -1;
  }
}

void NetworkStore::CloseFiles() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (journal_fd_ >= 0) ::close(journal_fd_);
  lock_fd_ = journal_fd_ = -1;
}

// While the journal read last is still the machine's (a fold or a new machine folder replaces
// it, leaving the open one without a name), only the lines added since are read.
void NetworkStore::Refresh() {
  struct stat st {};
  if (!header_.empty() && journal_fd_ >= 0) {
    if (::fstat(journal_fd_, &st) != 0) Fail("fstat network journal");
    if (st.st_nlink > 0 && st.st_size >= read_to_) {
      if (st.st_size > read_to_) ReadJournalFrom(read_to_, st.st_size);
      return;
    }
  }
  // The folder may have been made anew, lock file and all: lock the one that is there now.
  if (::fstat(lock_fd_, &st) != 0) Fail("fstat network lock");
  if (st.st_nlink == 0) LockFile(true);
  LoadAll();
}

bool NetworkStore::OpenJournal() {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = ::open((dir_ / kJournal).c_str(), O_RDWR | O_CLOEXEC);
  if (journal_fd_ < 0 && errno != ENOENT) Fail("open network journal");
  return journal_fd_ >= 0;
}

void NetworkStore::LoadAll() {
  header_.clear();
  std::string text;
  {
    Fd fd(::open((dir_ / kDocument).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      text = journal::ReadRange(fd.get(), 0, journal::SizeOf(fd.get(), "network"), "network");
    } else if (errno != ENOENT) {
      Fail("open network");
    }
  }
  document_size_ = text.size();
  json doc = text.empty() ? json::object() : json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) doc = json::object();
  state_ = StateFrom(doc);
  const std::string epoch = doc.value("journalEpoch", std::string());

  // The journal continues this document only when it names the same epoch; one left from
  // before the document's last rewrite is already in it.
  if (OpenJournal() && !epoch.empty()) {
    const std::string header = HeaderFor(epoch);
    if (journal::ReadRange(journal_fd_, 0, static_cast<off_t>(header.size()), "network") == header) {
      header_ = header;
      read_to_ = static_cast<off_t>(header.size());
      ReadJournalFrom(read_to_, journal::SizeOf(journal_fd_, "network"));
      return;
    }
  }
  Compact();
}

void NetworkStore::ReadJournalFrom(off_t from, off_t size) {
  const std::string text = journal::ReadRange(journal_fd_, from, size, "network");
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const json record =
        json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                    text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (record.is_object()) ApplyRecord(record, &state_);
  }
  // A line without its end is a writer's that died; the next writer replaces it.
  read_to_ = from + static_cast<off_t>(start);
}

// The whole state as a new document, and a new journal naming its epoch.
void NetworkStore::Compact() {
  header_.clear();
  const std::string epoch = NewEpoch();
  json adapters = json::array();
  for (const Adapter& a : state_.adapters) adapters.push_back(AdapterJson(a));
  json routes = json::array();
  for (const Route& r : state_.routes) routes.push_back(RouteJson(r));
  const json doc = {
      {"adapters", std::move(adapters)}, {"routes", std::move(routes)}, {"journalEpoch", epoch}};
  const std::string text = doc.dump(1);
  journal::Replace(dir_ / kDocument, text, "network");
  document_size_ = text.size();
  const std::string header = HeaderFor(epoch);
  journal::Replace(dir_ / kJournal, header, "network");
  if (!OpenJournal()) Fail("open network journal");
  header_ = header;
  read_to_ = static_cast<off_t>(header.size());
}

}  // namespace winsim::network
