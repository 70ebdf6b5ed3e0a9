// Classification by the simulated filtering engine: what WFP would decide for one outbound
// connection, over the filters on the machine at that moment (persistent, boot-time and the
// dynamic ones of every open session of every process). Tests and the winsim tool only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/sim/base.h"

namespace winsim::wfp {

// One outbound connection or datagram: the values the layers offer to filter conditions.
struct Probe {
  std::wstring app_path;          // Windows path of the program; "" for none (the system)
  std::string remote_address;     // IPv4 or IPv6 text
  std::string local_address;      // "": the first address of the interface's family
  std::uint16_t remote_port = 0;  // host order
  std::uint16_t local_port = 0;
  std::uint8_t protocol = 6;  // IPPROTO_TCP 6, IPPROTO_UDP 17, ...
  // Local interface index; 0: the first adapter that is up with a gateway of the family (the
  // default route's), or the loopback interface for loopback traffic.
  std::uint32_t interface_index = 0;
  // Sets FWP_CONDITION_FLAG_IS_LOOPBACK; also set for 127.0.0.0/8 and ::1.
  bool loopback = false;
};

struct Verdict {
  enum class Action { kPermit, kBlock, kCallout };
  Action action = Action::kPermit;
  std::string layer;  // "ALE_AUTH_CONNECT_V4"
  bool hard = false;  // the deciding filter cleared the action right
  GUID filter_key{};  // the deciding filter; all zero when no filter matched
  std::wstring filter_name;
  GUID callout_key{};                 // kCallout: the callout
  std::vector<std::uint8_t> context;  // kCallout: its provider context's data (empty: none)
};

const char* ActionName(Verdict::Action action);  // "permit", "block", "callout"

// Filters of one weight within a sublayer: Windows orders them by low weight bits it computes by
// an undocumented rule; the engine takes them in the order they were added, or in the reverse
// order, so a test can show that a verdict does not hang on that choice.
enum class TieOrder { kFirstAdded, kLastAdded };

// The layer's verdict; std::invalid_argument for an unknown layer or an address that is not
// valid text, or an address of the other family than the layer's.
Verdict Classify(const GUID& layer_key, const Probe& probe, TieOrder ties = TieOrder::kFirstAdded);

struct ConnectionOutcome {
  bool permitted = false;  // no layer blocked (a callout counts as not blocking)
  // A redirect callout at a redirect layer with a 4-byte context: that IPv4 address (the
  // context is in network byte order).
  std::optional<std::string> redirected_to;
  bool dns_callout = false;       // the outbound IP packet layer handed the packet to a callout
  std::vector<Verdict> verdicts;  // in the order below
};

// The layers an outbound connection crosses, for its family: ALE_BIND_REDIRECT,
// ALE_CONNECT_REDIRECT, ALE_AUTH_CONNECT, OUTBOUND_IPPACKET.
ConnectionOutcome ClassifyConnection(const Probe& probe, TieOrder ties = TieOrder::kFirstAdded);

// The layer named "ALE_AUTH_CONNECT_V4" or "FWPM_LAYER_ALE_AUTH_CONNECT_V4"; null if unknown.
const GUID* FindLayer(const std::string& name);

}  // namespace winsim::wfp
