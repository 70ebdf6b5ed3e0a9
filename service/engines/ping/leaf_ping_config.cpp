#include "ping/leaf_ping_config.h"

#include <plog/Log.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "ping/leaf_ping_templates.h"
#include "session_config/json_error.h"
#include "session_config/json_int.h"
#include "session_config/trojan_server_name.h"

namespace vpn::ping {

namespace {

using json = nlohmann::json;

// A member of the request; a missing one reads as null, and a request that is not an object
// fails as the library fails it.
const json& Member(const json& object, const char* name) {
  static const json kNull;
  if (!object.is_object()) return object.at(name);
  const auto found = object.find(name);
  return found == object.end() ? kNull : *found;
}

int ReadInt(const json& value) {
  int out = 0;
  if (JsonToInt(value, out)) return out;
  if (!value.is_number()) return value.get<int>();  // throws the library's type error
  throw std::out_of_range("number out of int range");
}

// The text as it stands between the quotes of a JSON string, so that a value can never end the
// string it is put in or add members (a '"', '\' or control character in an id, host or
// password would otherwise).
std::string Escaped(const std::string& value) {
  const std::string quoted = json(value).dump(-1, ' ', false, json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

bool IsNodeArray(const json& request) {
  return request.is_object() && request.contains("nodes") && request["nodes"].is_array();
}

// The JSON library's message may quote the request, which holds the trojan password.
std::string ErrorText(const std::exception& error) {
  if (const auto* json_error = dynamic_cast<const json::exception*>(&error))
    return DescribeJsonError(*json_error);
  return error.what();
}

}  // namespace

int GetPingCfgProtocol(const std::string& text) {
  try {
    const json request = json::parse(text);
    if (!IsNodeArray(request)) return 0;
    for (const json& node : request["nodes"]) {
      if (node.is_object() && node.contains("protocolType")) return ReadInt(node["protocolType"]);
    }
    return 0;
  } catch (const std::exception& error) {
    PLOG_ERROR << "exception: " << ErrorText(error);
    return 0;
  }
}

std::string LeafPingConfig(const std::string& text) {
  std::string result;
  json document;
  std::size_t completed_outbounds = 0;
  bool node_completed = false;
  try {
    const json request = json::parse(text);
    const std::string password = Escaped(Member(request, "password").get<std::string>());
    const int port = ReadInt(Member(request, "port"));
    ReadInt(Member(request, "timeout"));  // required, though its value is not used here

    document = {{"log", {{"level", "trace"}}}, {"outbounds", json::array()}};
    json& outbounds = document["outbounds"];
    static const std::string server_name = Escaped(TrojanServerName);
    if (IsNodeArray(request)) {
      for (const json& node : request["nodes"]) {
        if (!node.is_object() || !node.contains("host") || !node.contains("id")) continue;
        const std::string id = Escaped(node["id"].get<std::string>());
        const std::string tls = FormatTlsOutbound(server_name, id);
        if (!tls.empty()) outbounds.push_back(json::parse(tls));
        const std::string host = Escaped(node["host"].get<std::string>());
        const std::string trojan = FormatTrojanOutbound(host, password, port, id);
        if (!trojan.empty()) outbounds.push_back(json::parse(trojan));
        const std::string chain = FormatChainOutbound(id);
        if (!chain.empty()) outbounds.push_back(json::parse(chain));
        completed_outbounds = outbounds.size();
        node_completed = true;
      }
    }
    // Serialised once; the text equals what a serialisation after each node would end with.
    if (node_completed) result = document.dump();
  } catch (const std::exception& error) {
    PLOG_ERROR << "exception: " << ErrorText(error);
    if (node_completed) {
      // The document as it stood after the last node that was complete.
      json& outbounds = document["outbounds"];
      outbounds.erase(outbounds.begin() + static_cast<std::ptrdiff_t>(completed_outbounds),
                      outbounds.end());
      result = document.dump();
    }
  }
  return result;
}

std::string LeafPingTagsConfig(const std::string& text) {
  try {
    const json request = json::parse(text);
    std::string tags;
    if (!IsNodeArray(request)) return tags;
    bool first = true;
    for (const json& node : request["nodes"]) {
      if (!node.is_object() || !node.contains("id")) continue;
      if (!first) tags += ',';
      tags += node["id"].get<std::string>();
      first = false;
    }
    return tags;
  } catch (const std::exception& error) {
    PLOG_ERROR << "exception: " << ErrorText(error);
    return {};
  }
}

bool HasIdWithComma(const std::string& text) {
  const json request = json::parse(text, nullptr, false);
  if (!IsNodeArray(request)) return false;
  for (const json& node : request["nodes"]) {
    if (!node.is_object()) continue;
    const auto id = node.find("id");
    if (id != node.end() && id->is_string() &&
        id->get_ref<const std::string&>().find(',') != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace vpn::ping
