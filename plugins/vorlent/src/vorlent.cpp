#include "vorlent.h"

#include <cstring>
#include <vector>

#include "win/iphlp.h"
#include "win/windows.h"

namespace vorlent {
namespace {

bool CountedType(DWORD type) {
  return type == IF_TYPE_FASTETHER || type == IF_TYPE_IEEE80211 || type == IF_TYPE_GIGABITETHERNET;
}

bool Counted(const MIB_IFROW& row) {
  return CountedType(row.dwType) && row.dwOperStatus == IF_OPER_STATUS_OPERATIONAL &&
         row.dwPhysAddrLen > 0;
}

// Octets per second over the interval; a smaller total (a 32-bit counter that wrapped, an adapter
// that went away) gives 0, since the true amount is unknown.
std::int64_t Rate(std::int64_t now_total, std::int64_t stored_total, std::int64_t ms) {
  if (ms <= 0) return 0;
  const std::int64_t difference = now_total - stored_total;
  if (difference <= 0) return 0;
  return difference * 1000 / ms;
}

}  // namespace

bool ReadOctetTotals(std::int64_t* in, std::uint64_t* out) {
  ULONG size = 0;
  GetIfTable(nullptr, &size, TRUE);
  if (size == 0) return false;
  std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* table = reinterpret_cast<MIB_IFTABLE*>(storage.data());
  if (GetIfTable(table, &size, TRUE) != NO_ERROR) return false;

  std::int64_t in_total = 0;
  std::uint64_t out_total = 0;
  std::vector<std::vector<BYTE>> seen;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IFROW& row = table->table[i];
    if (!Counted(row)) continue;
    const DWORD length = row.dwPhysAddrLen < MAXLEN_PHYSADDR ? row.dwPhysAddrLen : MAXLEN_PHYSADDR;
    std::vector<BYTE> address(row.bPhysAddr, row.bPhysAddr + length);
    bool duplicate = false;
    for (const auto& known : seen) duplicate = duplicate || known == address;
    if (duplicate) continue;
    in_total += row.dwInOctets;
    out_total += row.dwOutOctets;
    seen.push_back(std::move(address));
  }
  *in = in_total;
  *out = out_total;
  return true;
}

std::int64_t SteadyNowNanoseconds() {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
  QueryPerformanceCounter(&counter);
  const std::int64_t f = frequency.QuadPart;
  const std::int64_t c = counter.QuadPart;
  return c / f * 1000000000 + c % f * 1000000000 / f;
}

Vorlent::Vorlent() {
  std::int64_t in = 0;
  std::uint64_t out = 0;
  if (ReadOctetTotals(&in, &out)) {
    last_in_.store(in);
    last_out_.store(out);
    last_in_time_ = last_out_time_ = SteadyNowNanoseconds();
  }
}

bool Vorlent::GetSpeed(std::int64_t* down, std::int64_t* up) {
  std::int64_t in = 0;
  std::uint64_t out = 0;
  const bool read = ReadOctetTotals(&in, &out);
  if (!read) {
    in = last_in_.load();
    out = last_out_.load();
  }
  const std::int64_t now = SteadyNowNanoseconds();
  if (down != nullptr) {
    const std::int64_t stored = last_in_.exchange(in);
    *down = Rate(in, stored, (now - last_in_time_) / 1000000);
    last_in_time_ = now;
  }
  if (up != nullptr) {
    const std::uint64_t stored = last_out_.exchange(out);
    *up = Rate(static_cast<std::int64_t>(out), static_cast<std::int64_t>(stored),
               (now - last_out_time_) / 1000000);
    last_out_time_ = now;
  }
  return read;
}

}  // namespace vorlent
