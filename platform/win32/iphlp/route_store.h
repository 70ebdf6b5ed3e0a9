// The forwarding table's rows inside the network document, for the adapter list's owner.
#pragma once

#include <cstdint>

#include "winsim/locked_document.h"

namespace winsim::network {

// Drops every route of that interface from the locked document.
void DropRoutesOfInterface(LockedDocument& doc, std::uint32_t if_index);

}  // namespace winsim::network
