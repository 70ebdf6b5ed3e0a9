// Where the machine's network lives for every process: the "network" document (adapters and the
// IPv4 forwarding table) and a journal beside it (one line per route added or deleted since).
// A process keeps the state it last read and reads only the journal lines added since, so a
// route costs one line, not a rewrite of the table; the journal is folded into the document once
// it outgrows it. Adapters change seldom and rewrite the document. The lock file and the journal
// stay open between calls: a look at the journal's size and links tells whether anything changed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "win/sim/ip_route.h"
#include "winsim/network.h"

namespace winsim::network {

struct NetworkState {
  std::vector<Adapter> adapters;
  std::vector<Route> routes;
  // The routes as GetIpForwardTable gives them, in the same order: a program reads the table
  // for every route it deletes, so the rows are kept ready rather than parsed at each read.
  std::vector<MIB_IPFORWARDROW> rows;
};

class NetworkStore {
 public:
  // This process's copy of the machine's network.
  static NetworkStore& Get();
  // A copy that has read nothing yet, as a process starting afresh has.
  NetworkStore() = default;
  ~NetworkStore();
  NetworkStore(const NetworkStore&) = delete;
  NetworkStore& operator=(const NetworkStore&) = delete;

  // The machine's network, locked against every other reader and writer (of this process and
  // others) while it lives, and up to date.
  class Locked {
   public:
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    const NetworkState& state() const { return store_.state_; }
    // A route added at the end of the table / the route at that position deleted: one line each.
    void AddRoute(const Route& route);
    void DeleteRoute(std::size_t position);
    // The state to change adapters (and routes with them) in; Rewrite() makes it the machine's.
    NetworkState& Edit();
    void Rewrite();

   private:
    friend class NetworkStore;
    explicit Locked(NetworkStore& store);
    void Append(const std::string& line);
    NetworkStore& store_;
    std::unique_lock<std::mutex> in_process_;
    int unwinding_ = 0;
    bool edited_ = false;
  };

  Locked Lock() { return Locked(*this); }

 private:
  // Takes the machine-wide lock, on a lock file opened anew when asked or not yet open.
  void LockFile(bool reopen);
  void Unlock();
  void CloseFiles();
  void Refresh();
  // False when there is no journal.
  bool OpenJournal();
  void LoadAll();
  void ReadJournalFrom(off_t from, off_t size);
  void Compact();

  std::mutex mutex_;
  // What this process last read, and where: the machine folder, the journal's epoch line
  // (matching the document's; empty: read everything again) and how far into the journal.
  std::filesystem::path dir_;
  std::string header_;
  off_t read_to_ = 0;
  std::size_t document_size_ = 0;
  NetworkState state_;
  int lock_fd_ = -1;
  int journal_fd_ = -1;
};

}  // namespace winsim::network
