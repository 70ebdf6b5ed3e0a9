// The stand-in's value model: a null value is all-zero bits; every other value points at a
// reference-counted heap node.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sentry.h"

namespace sentry_local {

struct Node {
  std::atomic<std::size_t> refs{1};
  sentry_value_type_t type = SENTRY_VALUE_TYPE_NULL;
  std::string text;
  std::vector<std::pair<std::string, sentry_value_t>> members;
};

Node* AsNode(sentry_value_t value);
sentry_value_t NullValue();

// The value as JSON text members; null for anything without a JSON form here.
nlohmann::ordered_json ToJson(sentry_value_t value);

// Current UTC time as RFC 3339 with microseconds, the form the client's timestamps take.
std::string Timestamp();

}  // namespace sentry_local
