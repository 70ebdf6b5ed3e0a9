#include "registry_store.h"

#include <algorithm>
#include <set>

#include "winsim/locked_document.h"
#include "winsim/machine.h"

namespace winsim::registry {
namespace {

using nlohmann::json;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// HKCU is the current user's hive under HKU.
std::string DocumentPath(const std::string& normal) {
  if (Lower(normal.substr(0, 4)) == "hkcu") return "HKU\\" + CurrentUser() + normal.substr(4);
  return normal;
}

json& Keys(LockedDocument& doc) {
  json& keys = doc.data()["keys"];
  if (!keys.is_object()) keys = json::object();
  return keys;
}

json ValueJson(const Value& value) {
  json v{{"name", value.name}, {"type", value.type}};
  if (value.type == 4) {
    v["number"] = value.number;
  } else {
    v["text"] = value.text;
    v["nul"] = value.terminated;
  }
  return v;
}

Value ValueFrom(const json& v) {
  Value value;
  value.name = v.value("name", "");
  value.type = v.value("type", 1u);
  value.text = v.value("text", "");
  value.number = v.value("number", 0u);
  value.terminated = v.value("nul", true);
  return value;
}

bool CaseLess(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

}  // namespace

std::optional<std::string> NormalPath(const std::string& key) {
  const std::vector<std::string> parts = Split(key);
  if (parts.empty()) return std::nullopt;
  const std::string root = Lower(parts[0]);
  std::string out;
  if (root == "hklm" || root == "hkey_local_machine") {
    out = "HKLM";
  } else if (root == "hkcu" || root == "hkey_current_user") {
    out = "HKCU";
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) out += "\\" + parts[i];
  return out;
}

std::optional<std::string> Join(const std::string& key, const std::string& relative) {
  return NormalPath(key + "\\" + relative);
}

bool CreateKey(const std::string& key) {
  const auto normal = NormalPath(key);
  if (!normal) return false;
  LockedDocument doc("registry");
  json& keys = Keys(doc);
  const std::string path = DocumentPath(*normal);
  if (!keys.contains(Lower(path)))
    keys[Lower(path)] = json{{"name", path}, {"values", json::object()}};
  doc.Save();
  return true;
}

bool SetValue(const std::string& key, const Value& value) {
  const auto normal = NormalPath(key);
  if (!normal) return false;
  LockedDocument doc("registry");
  json& keys = Keys(doc);
  const std::string path = DocumentPath(*normal);
  json& entry = keys[Lower(path)];
  if (!entry.is_object()) entry = json{{"name", path}, {"values", json::object()}};
  entry["values"][Lower(value.name)] = ValueJson(value);
  doc.Save();
  return true;
}

bool DeleteKey(const std::string& key) {
  const auto normal = NormalPath(key);
  if (!normal) return false;
  LockedDocument doc("registry");
  json& keys = Keys(doc);
  const std::string path = Lower(DocumentPath(*normal));
  bool removed = false;
  for (auto it = keys.begin(); it != keys.end();) {
    if (it.key() == path || it.key().rfind(path + "\\", 0) == 0) {
      it = keys.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  doc.Save();
  return removed;
}

bool KeyExists(const std::string& key) {
  const auto normal = NormalPath(key);
  if (!normal) return false;
  if (Split(*normal).size() == 1) return true;  // the roots always exist
  LockedDocument doc("registry");
  const json& keys = Keys(doc);
  const std::string path = Lower(DocumentPath(*normal));
  if (keys.contains(path)) return true;
  const auto& map = keys.get_ref<const json::object_t&>();
  auto after = map.lower_bound(path + "\\");
  return after != map.end() && after->first.rfind(path + "\\", 0) == 0;
}

std::vector<std::string> SubkeyNames(const std::string& key) {
  std::vector<std::string> names;
  const auto normal = NormalPath(key);
  if (!normal) return names;
  LockedDocument doc("registry");
  const json& keys = Keys(doc);
  const std::string path = DocumentPath(*normal);
  const std::string prefix = Lower(path) + "\\";
  std::set<std::string> seen;
  const auto& map = keys.get_ref<const json::object_t&>();
  for (auto it = map.lower_bound(prefix); it != map.end() && it->first.rfind(prefix, 0) == 0;
       ++it) {
    const std::string name = it->second.value("name", it->first);
    const std::string rest = name.substr(prefix.size());
    const std::string child = rest.substr(0, rest.find('\\'));
    if (seen.insert(Lower(child)).second) names.push_back(child);
  }
  std::sort(names.begin(), names.end(), CaseLess);
  return names;
}

std::vector<Value> Values(const std::string& key) {
  std::vector<Value> values;
  const auto normal = NormalPath(key);
  if (!normal) return values;
  LockedDocument doc("registry");
  const json& keys = Keys(doc);
  const auto found = keys.find(Lower(DocumentPath(*normal)));
  if (found == keys.end()) return values;
  const json stored = found->value("values", json::object());
  for (const auto& [name, v] : stored.items()) values.push_back(ValueFrom(v));
  return values;
}

std::optional<Value> FindValue(const std::string& key, const std::string& name) {
  const auto normal = NormalPath(key);
  if (!normal) return std::nullopt;
  LockedDocument doc("registry");
  const json& keys = Keys(doc);
  const auto found = keys.find(Lower(DocumentPath(*normal)));
  if (found == keys.end() || !found->contains("values")) return std::nullopt;
  const json& values = (*found)["values"];
  const auto value = values.find(Lower(name));
  if (value == values.end()) return std::nullopt;
  return ValueFrom(*value);
}

}  // namespace winsim::registry
