// Where the machine's network lives for every process: the "network" document (adapters and the
// IPv4 forwarding table) and a journal beside it (one line per route added or deleted since), so
// a route costs one line, not a rewrite of the table. Adapters change seldom and rewrite the
// document.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../src/journal_store.h"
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

class NetworkStore : private journal::Contents {
 public:
  // This process's copy of the machine's network.
  static NetworkStore& Get();
  // A copy that has read nothing yet, as a process starting afresh has.
  NetworkStore();
  ~NetworkStore() override = default;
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
    NetworkStore& store_;
    std::unique_lock<std::mutex> in_process_;
    int unwinding_ = 0;
    bool edited_ = false;
  };

  Locked Lock() { return Locked(*this); }

  // The machine's network for reading: up to date, and kept from this process's writers while it
  // lives. Reads while nothing changed take no machine-wide lock.
  class Reading {
   public:
    const NetworkState& state() const { return store_.state_; }

   private:
    friend class NetworkStore;
    Reading(NetworkStore& store, std::unique_lock<std::mutex> in_process)
        : store_(store), in_process_(std::move(in_process)) {}
    NetworkStore& store_;
    std::unique_lock<std::mutex> in_process_;
  };

  Reading Read();

 private:
  void Load(const nlohmann::json& document) override;
  void Apply(const nlohmann::json& record) override;
  nlohmann::json Document() const override;

  std::mutex mutex_;
  NetworkState state_;
  journal::JournalFiles files_;
};

}  // namespace winsim::network
