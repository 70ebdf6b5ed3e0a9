// The IP Helper size-then-read protocol for tables that can grow between the two calls (adapters
// and routes appear while a tunnel comes up): each "too small" answer brings the new size, so
// the read is asked again, a few times.
#pragma once

#include <new>
#include <vector>

#include "win/windows.h"

namespace traffic {

inline constexpr int kTableReadAttempts = 4;

// `query(buffer, &size)` is the IP Helper call and `too_small` its answer for a short buffer.
// Returns the first call's answer when it is not `too_small` (buffer left empty), else the last
// read's: 0 with the table in `buffer`, `too_small` when it kept growing, 8 when memory ran out.
template <typename Query>
DWORD ReadGrowingTable(DWORD too_small, std::vector<ULONGLONG>& buffer, Query&& query) {
  buffer.clear();
  ULONG size = 0;
  DWORD result = query(nullptr, &size);
  for (int attempt = 0; attempt < kTableReadAttempts && result == too_small; ++attempt) {
    try {
      // ULONGLONG elements keep the records aligned.
      buffer.assign(size / sizeof(ULONGLONG) + 1, 0);
    } catch (const std::bad_alloc&) {
      buffer.clear();
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
    result = query(buffer.data(), &size);
  }
  if (result != NO_ERROR) buffer.clear();
  return result;
}

}  // namespace traffic
