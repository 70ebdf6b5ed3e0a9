// Umbrella for the IP Helper API (adapters, ICMP echo). On Windows it is the SDK; elsewhere the
// simulated machine declares the same names.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#else
#include "win/sim/base.h"
#include "win/sim/iphlp.h"
#include "win/sim/icmpapi.h"
#include "win/sim/if_table.h"
#include "win/sim/ip_route.h"
#endif
