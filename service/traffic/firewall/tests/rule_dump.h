// What the simulated engine holds, in a form a rule table can be compared with.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "win/fwp.h"
#include "winsim/wfp_hooks.h"

namespace rules_testing {

inline std::string KeyText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// One filter as a rule table writes it: names, layer, action, weight, conditions, lifetime.
struct Rule {
  std::string name;
  std::string description;  // "(none)" for a null description
  std::string layer;        // layer name without "FWPM_LAYER_"
  unsigned action = 0;  // 0 block, 1 block (right cleared), 2 permit, 3 permit (cleared), 4 callout
  unsigned weight = 0;
  std::string conditions;  // "FIELD match value; ..." (field without "FWPM_CONDITION_")
  bool operator==(const Rule&) const = default;
};

inline void PrintTo(const Rule& r, std::ostream* os) {
  *os << "{" << r.name << " | " << r.description << " | " << r.layer << " | action " << r.action
      << " | weight " << r.weight << " | " << r.conditions << "}";
}

inline std::string Strip(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

inline std::string Dotted(std::uint32_t host_order) {
  return std::to_string(host_order >> 24) + "." + std::to_string((host_order >> 16) & 0xff) + "." +
         std::to_string((host_order >> 8) & 0xff) + "." + std::to_string(host_order & 0xff);
}

// Condition values as a rule table writes them: an address and mask as "a.b.c.d/m.m.m.m", an
// interface LUID as "luid <type>:<index>".
inline std::string ValueText(const std::string& field, const nlohmann::json& v) {
  if (v.contains("text")) return v["text"].get<std::string>();
  if (v.value("type", 0u) == FWP_V4_ADDR_MASK && v.contains("bytes")) {
    const std::string hex = v["bytes"].get<std::string>();  // two UINT32 in memory order
    auto word = [&](std::size_t at) {
      std::uint32_t w = 0;
      for (int i = 3; i >= 0; --i)
        w = (w << 8) | std::stoul(hex.substr(at + 2 * i, 2), nullptr, 16);
      return w;
    };
    return Dotted(word(0)) + "/" + Dotted(word(8));
  }
  if (v.contains("bytes")) return v["bytes"].get<std::string>();
  const std::uint64_t scalar = v.value("scalar", std::uint64_t{0});
  if (field == "FWPM_CONDITION_IP_LOCAL_INTERFACE") {
    return "luid " + std::to_string(scalar >> 48) + ":" + std::to_string((scalar >> 24) & 0xffffff);
  }
  return std::to_string(scalar);
}

// The library's FilterAction number of a stored filter.
inline unsigned ActionNumber(const nlohmann::json& f) {
  const bool hard = (f.value("flags", 0u) & FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT) != 0;
  switch (f["actionType"].get<unsigned>()) {
    case FWP_ACTION_BLOCK:
      return hard ? 1 : 0;
    case FWP_ACTION_PERMIT:
      return hard ? 3 : 2;
    case FWP_ACTION_CALLOUT_TERMINATING:
      return 4;
    default:
      return 99;
  }
}

inline Rule RuleOf(const nlohmann::json& f) {
  Rule r;
  r.name = f["name"].is_null() ? "(none)" : f["name"].get<std::string>();
  r.description = f["description"].is_null() ? "(none)" : f["description"].get<std::string>();
  r.layer = Strip(f["layerName"].get<std::string>(), "FWPM_LAYER_");
  r.action = ActionNumber(f);
  r.weight = static_cast<unsigned>(f["weight"].value("scalar", std::uint64_t{0}));
  for (const nlohmann::json& c : f["conditions"]) {
    if (!r.conditions.empty()) r.conditions += "; ";
    const std::string field = c["fieldName"].is_null() ? c["field"].get<std::string>()
                                                       : c["fieldName"].get<std::string>();
    r.conditions += Strip(field, "FWPM_CONDITION_") + " " +
                    std::to_string(c["matchType"].get<unsigned>()) + " ";
    // The application id is a long device path: its presence is what a rule table says.
    r.conditions += field == "FWPM_CONDITION_ALE_APP_ID" ? "app" : ValueText(field, c["value"]);
  }
  return r;
}

// Every filter this process sees, in the order they were added.
inline std::vector<nlohmann::json> Filters() {
  const nlohmann::json dump = winsim::wfp::DumpObjects();
  std::vector<nlohmann::json> all(dump["filters"].begin(), dump["filters"].end());
  std::sort(all.begin(), all.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return a["filterId"].get<std::uint64_t>() < b["filterId"].get<std::uint64_t>();
  });
  return all;
}

inline std::vector<Rule> Rules(const std::vector<nlohmann::json>& filters) {
  std::vector<Rule> rules;
  for (const nlohmann::json& f : filters) rules.push_back(RuleOf(f));
  return rules;
}

inline nlohmann::json FindFilter(const GUID& key) {
  const nlohmann::json dump = winsim::wfp::DumpObjects();
  for (const nlohmann::json& f : dump["filters"]) {
    if (f["key"] == KeyText(key)) return f;
  }
  return nullptr;
}

inline std::string Printed(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace rules_testing
