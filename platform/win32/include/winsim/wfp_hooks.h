// Test hooks of the simulated filtering engine and its companions (UuidCreate,
// GetAdaptersAddresses). Not part of the Windows API: tests and the winsim tool only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace winsim::wfp {

// The next `count` calls of the named function in this process (e.g. "FwpmFilterAdd0",
// "UuidCreate", "GetAdaptersAddresses") return `result` and do nothing else; UuidCreate with
// RPC_S_UUID_LOCAL_ONLY (1824) still delivers a UUID, as Windows does.
void InjectResult(const std::string& function, std::uint32_t result, int count = 1);
// The named function's calls pass `skip` times, then one call returns `result` and does nothing
// else; for failing each call of a sequence in turn.
void InjectResultAfter(const std::string& function, std::uint32_t result, int skip);
// True while an injected result for the function waits for its call.
bool InjectionArmed(const std::string& function);
void ClearInjectedResults();

// Engine sessions open in this process.
std::size_t OpenSessionCount();
// Blocks handed out by the engine (get-by-key, enumerations, application ids) and not yet
// released with FwpmFreeMemory0.
std::size_t OutstandingAllocations();

// Every object on the machine: persistent, boot-time and the dynamic ones of every open session,
// with their fields. Shape:
//   {"providers": [...], "subLayers": [...], "callouts": [...], "providerContexts": [...],
//    "filters": [...]}; each object has "key", "name", "description", "flags", "lifetime"
//   ("persistent", "boot" or "dynamic"), a dynamic one its "owner" ("pid:start:session"), and its
//   kind's fields.
nlohmann::json DumpObjects();
// The same for the persistent and boot-time objects only (what outlives every session).
nlohmann::json DumpMachineObjects();

}  // namespace winsim::wfp
