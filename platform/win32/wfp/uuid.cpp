// UuidCreate and StringFromGUID2.
#include <cstdio>
#include <mutex>
#include <random>

#include "inject.h"
#include "model.h"
#include "win/sim/rpc.h"

namespace winsim::wfp {

// All callers share one generator, seeded once from std::random_device. Both draws happen under
// the mutex, so concurrent calls never interleave on it.
GUID RandomGuid() {
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t a = 0, b = 0;
  {
    std::lock_guard lock(mutex);
    a = rng();
    b = rng();
  }
  GUID g{};
  g.Data1 = static_cast<std::uint32_t>(a >> 32);
  g.Data2 = static_cast<std::uint16_t>(a >> 16);
  // Data1 takes the top 32 bits of a and Data2 the next 16. Data3 keeps only the low 12 bits and
  // sets its top nibble to 4, so bits 12 to 15 of a go unused.
  g.Data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  // Data4 holds b in big-endian byte order, and then the top two bits of its first byte are forced
  // to 10.
  g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace winsim::wfp

// A null pointer fails before any injected result is looked up.
RPC_STATUS WINAPI UuidCreate(UUID* Uuid) {
  if (Uuid == nullptr) return ERROR_INVALID_PARAMETER;
  if (auto injected = winsim::wfp::TakeInjectedResult("UuidCreate")) {
    // A UUID unique to this machine only is still a UUID; other failures deliver none.
    if (*injected == RPC_S_UUID_LOCAL_ONLY) *Uuid = winsim::wfp::RandomGuid();
    return static_cast<RPC_STATUS>(*injected);
  }
  *Uuid = winsim::wfp::RandomGuid();
  return RPC_S_OK;
}

// Returns the count of characters written, including the terminator, or 0 without writing when the
// buffer is null or shorter than that. Each char of GuidText is widened by value, which leaves
// ASCII text unchanged.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  const std::string text = winsim::wfp::GuidText(rguid);
  const int needed = static_cast<int>(text.size()) + 1;
  if (lpsz == nullptr || cchMax < needed) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) lpsz[i] = static_cast<wchar_t>(text[i]);
  lpsz[text.size()] = L'\0';
  return needed;
}
