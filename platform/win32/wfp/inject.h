// Results that tests inject into the filtering-engine functions (see winsim/wfp_hooks.h).
#pragma once

#include <cstdint>
#include <optional>

namespace winsim::wfp {

// Consumes one injected result for the function, when a test armed one.
std::optional<std::uint32_t> TakeInjectedResult(const char* function);

}  // namespace winsim::wfp
