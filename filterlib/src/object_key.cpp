#include "object_key.h"

#include <cstring>
#include <stdexcept>

#include "win/rpc.h"

namespace sievra {

bool IsZeroKey(const GUID& key) {
  static constexpr GUID kZero{};
  return std::memcmp(&key, &kZero, sizeof(GUID)) == 0;
}

GUID TakeKey(const GUID& given) {
  if (!IsZeroKey(given)) return given;
  UUID created{};
  // A local-only UUID is not unique across machines; persistent objects need unique keys.
  if (UuidCreate(&created) != RPC_S_OK) throw std::runtime_error("Failed to create GUID");
  return created;
}

}  // namespace sievra
