/*
 * Keeps the "config" string of the outer request and parses it again at each query, so the queries
 * share only that text. A failed outer parse empties it. The integer, session and WireGuard
 * queries each read a single member. The leaf build first collects and checks every value in a
 * LeafConfigValues, and only then hands it to FormatLeafConfigText. Failures are caught as
 * exceptions, logged through Describe and turned into an answer code.
 */
#include "session_config/vpn_config_parser.h"

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>
#include <plog/Log.h>

#include "session_config/config_value_check.h"
#include "session_config/json_error.h"
#include "session_config/json_int.h"
#include "session_config/leaf_config_text.h"
#include "win/windows.h"

namespace vpn {

namespace {

using nlohmann::json;

// 87 on Windows; the answer for every failure except an unreadable section.
constexpr int kInvalidArgument = ERROR_INVALID_PARAMETER;
// Answered only by ParseSectionValue, when the text does not parse or the value does not convert.
constexpr int kSectionUnreadable = -1;

// A value the request may not carry. Its text names the member, never the value.
class RejectedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Library errors go to DescribeJsonError rather than what(), whose text can quote the input. Any
// other exception that is not a RejectedValue gets a fixed text.
std::string Describe(const std::exception& error) {
  if (const auto* json_error = dynamic_cast<const json::exception*>(&error)) {
    return DescribeJsonError(*json_error);
  }
  if (dynamic_cast<const RejectedValue*>(&error) != nullptr) return error.what();
  return "unexpected error";
}

// For example, "urlList" and 1 give "urlList[1]".
std::string Positioned(std::string_view member, std::size_t index) {
  return std::string(member) + "[" + std::to_string(index) + "]";
}

// The message holds `what`, which is a member name and position, so the refused value itself is
// not put in it.
void RequireSafe(const std::string& value, const std::string& what) {
  if (!IsSafeLeafConfigValue(value)) {
    throw RejectedValue("control character or ',' in " + what);
  }
}

// The thrown message names the member, so callers log it like any other rejection.
int ReadInt(const json& value, std::string_view member) {
  int result = 0;
  if (!JsonToInt(value, result)) {
    throw RejectedValue(std::string(member) + " is not convertible to int");
  }
  return result;
}

// Steps 2 to 7 of the build: the values of the leaf text, checked before any is written.
LeafConfigValues ReadLeafValues(const json& inner) {
  LeafConfigValues values;
  if (inner.is_object()) {
    if (const auto host = inner.find("host"); host != inner.end()) {
      // get<std::string> throws for a non-string host, null included, which fails the whole build.
      values.host = host->get<std::string>();
      RequireSafe(values.host, "host");
    }
    const auto vrs = inner.find("trojan_vrs");
    if (vrs != inner.end() && vrs->is_object()) {
      if (const auto port = vrs->find("trojan_port"); port != vrs->end()) {
        // The port is formatted first and then checked as text, like the other values.
        values.port = std::to_string(ReadInt(*port, "trojan_port"));
        RequireSafe(values.port, "trojan_port");
      }
      if (const auto password = vrs->find("trojan_password"); password != vrs->end()) {
        values.password = password->get<std::string>();
        RequireSafe(values.password, "trojan_password");
      }
    }
  }

  // On a non-object, find gives end(), so these members count as absent. A directUrlList that is
  // not an array is skipped without error.
  const auto direct = inner.find("directUrlList");
  if (direct != inner.end() && direct->is_array()) {
    for (const json& entry : *direct) {
      values.direct_domains.push_back(entry.get<std::string>());
      // The index is the entry's position in the list, counting from zero.
      RequireSafe(values.direct_domains.back(),
                  Positioned("directUrlList", values.direct_domains.size() - 1));
    }
  }

  // An absent mode stays empty and is resolved the same way as "".
  std::string routing_mode;
  if (const auto mode = inner.find("routingMode"); mode != inner.end()) {
    routing_mode = mode->get<std::string>();
  }
  RoutingTargets targets;
  // The message does not quote the mode, which may hold any text.
  if (!ResolveRoutingMode(routing_mode, targets)) throw RejectedValue("unknown routingMode");
  values.list_target = targets.list_target;
  values.final_target = targets.final_target;

  // The list is read only for a mode that uses it, so a bad urlList with no mode is never
  // examined.
  if (const auto list = inner.find("urlList"); targets.uses_url_list && list != inner.end()) {
    // Arrays give their elements, objects their values, a single string itself, null nothing.
    for (const json& entry : *list) {
      values.list_domains.push_back(entry.get<std::string>());
      RequireSafe(values.list_domains.back(),
                  Positioned("urlList", values.list_domains.size() - 1));
    }
  }
  // Nothing has been written to the caller's output at this point.
  return values;
}

}  // namespace

int VpnConfigParser::ParseVpnConfigStringContent(const std::string& content) {
  // Cleared first so that a failure below leaves no earlier request for the queries.
  inner_.clear();
  try {
    // at() throws when "config" is missing, and get throws when it is not a string; either case
    // becomes 87.
    inner_ = json::parse(content).at("config").get<std::string>();
    return 0;
  } catch (const std::exception& error) {
    PLOG_ERROR << "JSON parse error: " << Describe(error);
    inner_.clear();
    return kInvalidArgument;
  }
}

int VpnConfigParser::ParseSectionValue(const std::string& key, int& value) const {
  try {
    const json inner = json::parse(inner_);
    // Shape mismatches answer 87 without a log line; only exceptions are logged, and they give -1.
    if (!inner.is_object()) return kInvalidArgument;
    const auto member = inner.find(key);
    if (member == inner.end()) return kInvalidArgument;
    value = ReadInt(*member, key);
    return 0;
  } catch (const std::exception& error) {
    PLOG_ERROR << "JSON parse error: " << Describe(error);
    return kSectionUnreadable;
  }
}

int VpnConfigParser::GetVpnConfigSessionID(std::string& out) const {
  try {
    const json inner = json::parse(inner_);
    if (!inner.is_object()) return kInvalidArgument;
    const auto member = inner.find("session_id");
    if (member == inner.end()) return kInvalidArgument;
    out = member->get<std::string>();
    return 0;
  } catch (const std::exception& error) {
    PLOG_ERROR << "exception: " << Describe(error);
    return kInvalidArgument;
  }
}

int VpnConfigParser::BuildWireguardStartConfig(std::string& out) const {
  try {
    const json inner = json::parse(inner_);
    // A non-object is treated like a missing template, and `out` is emptied. A text that does not
    // parse throws before this point and leaves `out` untouched.
    const auto member = inner.is_object() ? inner.find("template") : inner.end();
    if (member == inner.end()) {
      out.clear();
      return kInvalidArgument;
    }
    out = member->get<std::string>();
    return 0;
  } catch (const std::exception& error) {
    PLOG_ERROR << "exception: " << Describe(error);
    return kInvalidArgument;
  }
}

// All values are gathered before anything is formatted, so a rejected value leaves `out` as it
// was.
int VpnConfigParser::BuildLeafStartConfig(std::string& out) const {
  LeafConfigValues values;
  try {
    values = ReadLeafValues(json::parse(inner_));
  } catch (const std::exception& error) {
    PLOG_ERROR << "exception: " << Describe(error);
    return kInvalidArgument;
  }
  // FormatLeafConfigText's answer is passed on unchanged, including its failures for a text that
  // is too long or a buffer it cannot get.
  return FormatLeafConfigText(values, out);
}

}  // namespace vpn
