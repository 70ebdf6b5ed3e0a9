// Where the bridge finds the service and where it serves the call-backs.
#pragma once

#include <string>

namespace orvane_srv {

struct BridgePorts {
  int service_port;  // "VpnService" -> "port"
  int ui_port;       // "TunvelPlugin" -> "port"
};

// Read from config\config.json beside this library on first use, then kept for the process;
// the defaults stand in for a missing file or key.
const BridgePorts& Ports();

// "127.0.0.1:" followed by the port.
std::string LoopbackAddress(int port);

}  // namespace orvane_srv
