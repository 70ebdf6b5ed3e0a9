#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config_file.h"
#include "config_parse.h"
#include "config_text.h"
#include "port_value.h"

namespace common::config {

int ParsePortText(const std::string& text, const char* section, int* port) {
  if (port == nullptr) return kConfigInvalid;
  try {
    const nlohmann::json root = nlohmann::json::parse(text);
    if (!root.is_object()) return kConfigInvalid;
    const auto block = root.find(section);
    if (block == root.end() || !block->is_object()) return kConfigInvalid;
    const auto value = block->find("port");
    if (value == block->end()) return kConfigInvalid;
    const std::optional<int> parsed = PortFromJson(*value);
    if (!parsed) return kConfigInvalid;
    *port = *parsed;
    return kConfigReadOk;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return kConfigInvalid;
  }
}

int ParseConfigStringText(const std::string& text, const std::string& key, std::string& value) {
  try {
    const nlohmann::json root = nlohmann::json::parse(text);
    if (!root.is_object()) return kConfigInvalid;
    const auto member = root.find(key);
    if (member == root.end()) return kConfigInvalid;
    value = member->get<std::string>();  // a non-string throws: -1 below
    return kConfigReadOk;
  } catch (const std::exception&) {
    return kConfigValueError;
  }
}

namespace {

int ReadPort(const std::wstring& path, const char* section, int* port) {
  if (port == nullptr) return kConfigInvalid;
  const std::optional<std::string> text = ReadConfigText(path);
  if (!text) return kConfigCannotOpen;
  return ParsePortText(*text, section, port);
}

}  // namespace

int ReadServicePort(const std::wstring& path, int* port) {
  std::wcout << path << std::endl;
  return ReadPort(path, "VpnService", port);
}

int ReadUiChannelPort(const std::wstring& path, int* port) {
  return ReadPort(path, "TunvelPlugin", port);
}

int ReadConfigString(const std::wstring& path, const std::string& key, std::string& value) {
  const std::optional<std::string> text = ReadConfigText(path);
  if (!text) return kConfigFileMissing;
  return ParseConfigStringText(*text, key, value);
}

}  // namespace common::config
