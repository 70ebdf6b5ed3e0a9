#include "engine_config.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "win/windows.h"

namespace leaf_standin {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, ',')) parts.push_back(Trim(part));
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  return parts;
}

bool ParsePort(const std::string& text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// "key = value" lines of one section, in file order.
using Section = std::vector<std::pair<std::string, std::string>>;

bool SplitSections(const std::string& text, std::map<std::string, Section>& sections,
                   std::map<std::string, std::vector<std::string>>& raw_lines, std::string& error) {
  std::istringstream stream(text);
  std::string line;
  std::string current;
  while (std::getline(stream, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      if (sections.count(current) != 0) {
        error = "section [" + current + "] given twice";
        return false;
      }
      sections[current];
      raw_lines[current];
      continue;
    }
    if (current.empty()) {
      error = "line outside any section";
      return false;
    }
    raw_lines[current].push_back(line);
    const auto equals = line.find('=');
    if (equals != std::string::npos) {
      sections[current].emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
  }
  return true;
}

const std::string* Find(const Section& section, const std::string& key) {
  for (const auto& [name, value] : section)
    if (name == key) return &value;
  return nullptr;
}

bool ParseGeneral(const Section& general, EngineConfig& config, std::string& error) {
  static const std::set<std::string> kLevels = {"trace", "debug", "info", "warn", "error"};
  const std::pair<const char*, std::string*> keys[] = {{"dns-server", &config.dns_server},
                                                       {"tun", &config.tun},
                                                       {"logoutput", &config.log_output},
                                                       {"loglevel", &config.log_level}};
  for (const auto& [key, out] : keys) {
    const std::string* value = Find(general, key);
    if (value == nullptr || value->empty()) {
      error = std::string("[General] has no ") + key;
      return false;
    }
    *out = *value;
  }
  if (kLevels.count(config.log_level) == 0) {
    error = "[General] loglevel " + config.log_level + " is not a level";
    return false;
  }
  return true;
}

// The proxies the rules may name: "Direct = direct" and "Proxy = trojan, host, port,
// password=..., sni=...".
bool ParseProxies(const Section& proxies, EngineConfig& config, std::set<std::string>& names,
                  std::string& error) {
  const std::string* direct = Find(proxies, "Direct");
  if (direct == nullptr || *direct != "direct") {
    error = "[Proxy] has no Direct = direct";
    return false;
  }
  const std::string* trojan = Find(proxies, "Proxy");
  if (trojan == nullptr) {
    error = "[Proxy] has no Proxy";
    return false;
  }
  const std::vector<std::string> fields = SplitCommas(*trojan);
  if (fields.size() < 5 || fields[0] != "trojan") {
    error = "[Proxy] Proxy is not a trojan outbound with host, port, password and sni";
    return false;
  }
  config.host = fields[1];
  if (config.host.empty()) {
    error = "[Proxy] Proxy has no host";
    return false;
  }
  if (!ParsePort(fields[2], config.port)) {
    error = "[Proxy] Proxy has no port number";
    return false;
  }
  bool have_password = false;
  bool have_sni = false;
  for (std::size_t i = 3; i < fields.size(); ++i) {
    const auto equals = fields[i].find('=');
    const std::string key = Trim(fields[i].substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : Trim(fields[i].substr(equals + 1));
    if (key == "password") {
      config.password = value;
      have_password = !value.empty();
    } else if (key == "sni") {
      config.sni = value;
      have_sni = !value.empty();
    }
  }
  if (!have_password) {
    error = "[Proxy] Proxy has no password";
    return false;
  }
  if (!have_sni) {
    error = "[Proxy] Proxy has no sni";
    return false;
  }
  for (const auto& [name, value] : proxies) names.insert(name);
  return true;
}

bool ParseRules(const std::vector<std::string>& lines, const std::set<std::string>& proxies,
                EngineConfig& config, std::string& error) {
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = SplitCommas(line);
    if (fields.size() == 3 && fields[0] == "DOMAIN-SUFFIX" && !fields[1].empty()) {
      if (proxies.count(fields[2]) == 0) {
        error = "[Rule] DOMAIN-SUFFIX " + fields[1] + " names no proxy: \"" + fields[2] + "\"";
        return false;
      }
      config.rules.push_back({fields[1], fields[2]});
    } else if (fields.size() == 2 && fields[0] == "FINAL") {
      if (!config.final_target.empty()) {
        error = "[Rule] FINAL given twice";
        return false;
      }
      if (proxies.count(fields[1]) == 0) {
        error = "[Rule] FINAL names no proxy: \"" + fields[1] + "\"";
        return false;
      }
      config.final_target = fields[1];
    } else {
      error = "[Rule] line is not a rule: " + line;
      return false;
    }
  }
  if (config.final_target.empty()) {
    error = "[Rule] has no FINAL";
    return false;
  }
  return true;
}

}  // namespace

bool ParseEngineConfig(const std::string& text, EngineConfig& config, std::string& error) {
  std::map<std::string, Section> sections;
  std::map<std::string, std::vector<std::string>> raw_lines;
  if (!SplitSections(text, sections, raw_lines, error)) return false;
  for (const char* name : {"General", "Proxy", "Rule"}) {
    if (sections.count(name) == 0) {
      error = std::string("no [") + name + "] section";
      return false;
    }
  }
  EngineConfig parsed;
  std::set<std::string> proxies;
  if (!ParseGeneral(sections["General"], parsed, error) ||
      !ParseProxies(sections["Proxy"], parsed, proxies, error) ||
      !ParseRules(raw_lines["Rule"], proxies, parsed, error)) {
    return false;
  }
  config = std::move(parsed);
  return true;
}

// `path` is the UTF-8 Windows path the binding hands over; the file is read through Win32.
bool ReadConfigFile(const std::string& path, std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (size <= 1) return false;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), size);
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string content;
  char buffer[65536];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0) {
    content.append(buffer, read);
  }
  CloseHandle(file);
  if (!ok) return false;
  text = std::move(content);
  return true;
}

}  // namespace leaf_standin
