#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "value_internal.h"

namespace sentry_local {

Node* AsNode(sentry_value_t value) {
  return reinterpret_cast<Node*>(static_cast<std::uintptr_t>(value._bits));
}

sentry_value_t NullValue() {
  sentry_value_t value;
  value._bits = 0;
  return value;
}

namespace {

sentry_value_t FromNode(Node* node) {
  sentry_value_t value;
  value._bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
  return value;
}

sentry_value_t NewString(std::string_view text) {
  Node* node = new Node;
  node->type = SENTRY_VALUE_TYPE_STRING;
  node->text = text;
  return FromNode(node);
}

// set_by_key releases the member itself when it fails.
void SetMember(sentry_value_t object, const char* key, sentry_value_t member) {
  (void)sentry_value_set_by_key(object, key, member);
}

}  // namespace

nlohmann::ordered_json ToJson(sentry_value_t value) {
  const Node* node = AsNode(value);
  if (node == nullptr) return nullptr;
  if (node->type == SENTRY_VALUE_TYPE_STRING) return node->text;
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, member] : node->members) object[key] = ToJson(member);
  return object;
}

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  return text;
}

}  // namespace sentry_local

using sentry_local::AsNode;
using sentry_local::Node;

extern "C" {

sentry_value_t sentry_value_new_null(void) { return sentry_local::NullValue(); }

sentry_value_t sentry_value_new_string(const char* value) {
  if (value == nullptr) return sentry_local::NullValue();
  return sentry_local::NewString(value);
}

sentry_value_t sentry_value_new_object(void) {
  Node* node = new Node;
  node->type = SENTRY_VALUE_TYPE_OBJECT;
  return sentry_local::FromNode(node);
}

sentry_value_t sentry_value_new_breadcrumb(const char* type, const char* message) {
  sentry_value_t crumb = sentry_value_new_object();
  sentry_local::SetMember(crumb, "timestamp", sentry_local::NewString(sentry_local::Timestamp()));
  if (type != nullptr) sentry_local::SetMember(crumb, "type", sentry_value_new_string(type));
  if (message != nullptr) {
    sentry_local::SetMember(crumb, "message", sentry_value_new_string(message));
  }
  return crumb;
}

sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char* logger,
                                              const char* text) {
  static constexpr const char* kLevels[] = {"debug", "info", "warning", "error", "fatal"};
  const int index = static_cast<int>(level) + 1;
  sentry_value_t event = sentry_value_new_object();
  sentry_local::SetMember(event, "timestamp", sentry_local::NewString(sentry_local::Timestamp()));
  sentry_local::SetMember(
      event, "level", sentry_value_new_string(index >= 0 && index <= 4 ? kLevels[index] : "error"));
  if (logger != nullptr) sentry_local::SetMember(event, "logger", sentry_value_new_string(logger));
  if (text != nullptr) {
    sentry_value_t message = sentry_value_new_object();
    sentry_local::SetMember(message, "formatted", sentry_value_new_string(text));
    sentry_local::SetMember(event, "message", message);
  }
  return event;
}

void sentry_value_incref(sentry_value_t value) {
  if (Node* node = AsNode(value)) node->refs.fetch_add(1, std::memory_order_relaxed);
}

void sentry_value_decref(sentry_value_t value) {
  Node* node = AsNode(value);
  if (node == nullptr) return;
  if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (auto& [key, member] : node->members) sentry_value_decref(member);
  delete node;
}

size_t sentry_value_refcount(sentry_value_t value) {
  const Node* node = AsNode(value);
  return node == nullptr ? 1 : node->refs.load(std::memory_order_relaxed);
}

sentry_value_type_t sentry_value_get_type(sentry_value_t value) {
  const Node* node = AsNode(value);
  return node == nullptr ? SENTRY_VALUE_TYPE_NULL : node->type;
}

int sentry_value_is_null(sentry_value_t value) { return AsNode(value) == nullptr ? 1 : 0; }

int sentry_value_set_by_key(sentry_value_t value, const char* k, sentry_value_t v) {
  Node* node = AsNode(value);
  if (node == nullptr || node->type != SENTRY_VALUE_TYPE_OBJECT || k == nullptr) {
    sentry_value_decref(v);
    return 1;
  }
  for (auto& [key, member] : node->members) {
    if (key == k) {
      sentry_value_decref(member);
      member = v;
      return 0;
    }
  }
  node->members.emplace_back(k, v);
  return 0;
}

sentry_value_t sentry_value_get_by_key(sentry_value_t value, const char* k) {
  const Node* node = AsNode(value);
  if (node == nullptr || node->type != SENTRY_VALUE_TYPE_OBJECT || k == nullptr) {
    return sentry_local::NullValue();
  }
  for (const auto& [key, member] : node->members) {
    if (key == k) return member;
  }
  return sentry_local::NullValue();
}

const char* sentry_value_as_string(sentry_value_t value) {
  const Node* node = AsNode(value);
  return node != nullptr && node->type == SENTRY_VALUE_TYPE_STRING ? node->text.c_str() : "";
}

}  // extern "C"
