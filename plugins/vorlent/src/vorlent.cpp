#include "vorlent.h"

#include <cstring>
#include <map>
#include <utility>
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

using Counter = std::uint32_t AdapterOctets::*;

// Takes the new sample (or, when the table could not be read, keeps the counters and moves only
// the time) and answers octets per second since the previous one. Only adapters present at both
// samples count; a counter that went down (a 32-bit wrap, a reset adapter) adds nothing, since
// the true amount is unknown.
std::int64_t Advance(Vorlent::Baseline& baseline, const std::vector<AdapterOctets>* current,
                     Counter counter, std::int64_t now) {
  const std::int64_t ms = (now - baseline.time) / 1000000;
  std::int64_t moved = 0;
  if (current != nullptr) {
    std::map<std::uint32_t, std::uint32_t> octets;
    for (const AdapterOctets& adapter : *current) {
      const std::uint32_t value = adapter.*counter;
      octets.emplace(adapter.index, value);
      auto before = baseline.octets.find(adapter.index);
      if (before != baseline.octets.end() && value >= before->second) {
        moved += value - before->second;
      }
    }
    baseline.octets = std::move(octets);
  }
  baseline.time = now;
  return ms > 0 ? moved * 1000 / ms : 0;
}

}  // namespace

bool ReadCountedAdapters(std::vector<AdapterOctets>* adapters) {
  ULONG size = 0;
  GetIfTable(nullptr, &size, TRUE);
  if (size == 0) return false;
  std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* table = reinterpret_cast<MIB_IFTABLE*>(storage.data());
  if (GetIfTable(table, &size, TRUE) != NO_ERROR) return false;

  adapters->clear();
  std::vector<std::vector<BYTE>> seen;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IFROW& row = table->table[i];
    if (!Counted(row)) continue;
    const DWORD length = row.dwPhysAddrLen < MAXLEN_PHYSADDR ? row.dwPhysAddrLen : MAXLEN_PHYSADDR;
    std::vector<BYTE> address(row.bPhysAddr, row.bPhysAddr + length);
    bool duplicate = false;
    for (const auto& known : seen) duplicate = duplicate || known == address;
    if (duplicate) continue;
    adapters->push_back({row.dwIndex, row.dwInOctets, row.dwOutOctets});
    seen.push_back(std::move(address));
  }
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
  std::vector<AdapterOctets> adapters;
  if (ReadCountedAdapters(&adapters)) {
    const std::int64_t now = SteadyNowNanoseconds();
    Advance(in_baseline_, &adapters, &AdapterOctets::in, now);
    Advance(out_baseline_, &adapters, &AdapterOctets::out, now);
  }
}

bool Vorlent::GetSpeed(std::int64_t* down, std::int64_t* up) {
  std::vector<AdapterOctets> adapters;
  const bool read = ReadCountedAdapters(&adapters);
  const std::vector<AdapterOctets>* current = read ? &adapters : nullptr;
  const std::int64_t now = SteadyNowNanoseconds();
  if (down != nullptr) *down = Advance(in_baseline_, current, &AdapterOctets::in, now);
  if (up != nullptr) *up = Advance(out_baseline_, current, &AdapterOctets::out, now);
  return read;
}

}  // namespace vorlent
