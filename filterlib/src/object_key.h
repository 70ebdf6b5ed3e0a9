// The key rule of every create export: an all-zero key asks for a new one.
#pragma once

#include "win/windows.h"

namespace sievra {

bool IsZeroKey(const GUID& key);

// The caller's key when it is not all zero, else a new one from UuidCreate. Any status but 0
// (RPC_S_UUID_LOCAL_ONLY too) throws std::runtime_error("Failed to create GUID").
GUID TakeKey(const GUID& given);

}  // namespace sievra
