// A WireGuard text that the service lets through must never give the tool a hook to run, and
// neither reader may crash on any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wg_config.h"
#include "wireguard/script_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool refused = Tamrel::vpn::wireguard::HoldsScriptHooks(text);
  const wg_quick::ParseResult parsed = wg_quick::ParseConfig(text);
  if (!refused && parsed.ok && !parsed.config.interface.hooks.empty()) std::abort();
  return 0;
}
