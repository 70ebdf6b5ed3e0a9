// Vorlent: the octet counters of the physical adapters, sampled on each rate query.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "plugin_common/lazy_singleton.h"

namespace vorlent {

// One counted adapter's 32-bit octet counters at a reading.
struct AdapterOctets {
  std::uint32_t index;  // interface index
  std::uint32_t in;
  std::uint32_t out;
};

// The counted adapters in table order, each hardware address once; false when the interface
// table cannot be read.
bool ReadCountedAdapters(std::vector<AdapterOctets>* adapters);

// The steady clock in nanoseconds (the performance counter).
std::int64_t SteadyNowNanoseconds();

class Vorlent : public LazySingleton<Vorlent> {
 public:
  ~Vorlent() override = default;

  // Bytes per second of each direction asked for (a non-null pointer) since that direction's
  // previous sample; answers whether the counters could be read.
  bool GetSpeed(std::int64_t* down, std::int64_t* up);

  // One direction's previous sample: the counter of each adapter counted then, by interface
  // index. Only adapters counted at both samples give a rate, so one that appears, comes up or
  // takes over a hardware address does not bring its whole lifetime counter into one interval.
  struct Baseline {
    std::map<std::uint32_t, std::uint32_t> octets;
    std::int64_t time = 0;
  };

 private:
  friend class LazySingleton<Vorlent>;
  Vorlent();

  // Each direction keeps its own baseline, so a query of one leaves the other's interval whole.
  // Only the platform thread queries, so they need no lock.
  Baseline in_baseline_;
  Baseline out_baseline_;
};

}  // namespace vorlent
