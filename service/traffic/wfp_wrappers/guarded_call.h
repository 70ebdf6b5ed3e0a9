// Runs one library call and turns a standard exception into a printed line and a result.
#pragma once

#include <cstdio>
#include <exception>

#include "win/windows.h"

namespace Tamrel::NetworkFilter {

template <class Call>
DWORD GuardedCall(Call&& call, DWORD on_exception) {
  try {
    return call();
  } catch (const std::exception& e) {
    std::printf("excption %s\n", e.what());
    return on_exception;
  }
}

}  // namespace Tamrel::NetworkFilter
