// Vorlent: the octet counters of the physical adapters, sampled on each rate query.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin_common/lazy_singleton.h"

namespace vorlent {

// Sums of the received and sent octet counters over the counted adapters.
bool ReadOctetTotals(std::int64_t* in, std::uint64_t* out);

// The steady clock in nanoseconds (the performance counter).
std::int64_t SteadyNowNanoseconds();

class Vorlent : public LazySingleton<Vorlent> {
 public:
  ~Vorlent() override = default;

  // Bytes per second of each direction asked for (a non-null pointer) since that direction's
  // previous sample; answers whether the counters could be read.
  bool GetSpeed(std::int64_t* down, std::int64_t* up);

 private:
  friend class LazySingleton<Vorlent>;
  Vorlent();

  // Each direction keeps its own baseline, so a query of one leaves the other's interval whole.
  std::atomic<std::int64_t> last_in_{0};
  std::atomic<std::uint64_t> last_out_{0};
  std::int64_t last_in_time_ = 0;
  std::int64_t last_out_time_ = 0;
};

}  // namespace vorlent
