// Node pings asked for by PingVpnNodes: the ping request read for the leaf engine, and the ICMP
// pings of WireGuard nodes. Results reach the user interface later as UI message id 1.
#pragma once

#include "ping/icmp_ping.h"
#include "ping/leaf_ping_config.h"
#include "ping/ping_threads.h"
