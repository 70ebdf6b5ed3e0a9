// The ping request readers on any text: they never crash, and whatever the request holds, the
// leaf ping configuration is either empty or a document of outbounds of the three kinds only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "ping/icmp_ping.h"
#include "ping/leaf_ping_config.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vpn::ping::GetPingCfgProtocol(text);
  vpn::ping::LeafPingTagsConfig(text);
  Tamrel::vpn::wireguard::IcmpPingRequest request;
  std::string error;
  if (!Tamrel::vpn::wireguard::ReadIcmpPingRequest(text, request, error)) Require(!error.empty());

  const std::string config = vpn::ping::LeafPingConfig(text);
  if (config.empty()) return 0;
  const nlohmann::json document = nlohmann::json::parse(config, nullptr, false);
  Require(document.is_object() && document.size() == 2);
  Require(document.value("log", nlohmann::json()) == nlohmann::json{{"level", "trace"}});
  const nlohmann::json& outbounds = document.at("outbounds");
  Require(outbounds.is_array());
  for (const nlohmann::json& outbound : outbounds) {
    Require(outbound.is_object() && outbound.size() == 3);
    const std::string protocol = outbound.at("protocol").get<std::string>();
    Require(protocol == "tls" || protocol == "trojan" || protocol == "chain");
    Require(outbound.at("tag").is_string() && outbound.at("settings").is_object());
  }
  Require(document.dump() == config);  // compact, sorted
  return 0;
}
