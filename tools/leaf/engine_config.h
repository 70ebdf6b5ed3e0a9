// The engine's configuration file as the service writes it: [General], [Proxy] and [Rule].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace leaf_standin {

struct DomainRule {
  std::string suffix;
  std::string target;
};

struct EngineConfig {
  std::string dns_server;
  std::string tun;
  std::string log_output;
  std::string log_level;
  std::string host;
  std::uint16_t port = 0;
  std::string password;
  std::string sni;
  std::vector<DomainRule> rules;
  std::string final_target;

  bool LogsToCallback() const { return log_output == "callback"; }
};

// Parses and checks the text. On failure `error` says what is missing or unusable; it never
// quotes the password.
bool ParseEngineConfig(const std::string& text, EngineConfig& config, std::string& error);

// Reads a whole file; false when it cannot be read.
bool ReadConfigFile(const std::string& path, std::string& text);

}  // namespace leaf_standin
