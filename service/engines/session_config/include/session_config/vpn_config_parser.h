#pragma once

#include <string>

namespace vpn {

// Takes a session configuration request apart: the outer object's "config" member holds the
// inner JSON text, which every query parses afresh. One parser per request, on the handler's
// stack. Results are Windows error numbers (0 success). Nothing here logs request text or a
// library message quoting it: requests carry the trojan password and WireGuard private keys.
class VpnConfigParser {
 public:
  // Keeps the string value of "config". 87 when the text is not JSON, not an object, or
  // "config" is missing or not a string (the inner text is then emptied).
  int ParseVpnConfigStringContent(const std::string& content);

  // The integer member `key` of the inner object. 87 when the inner text is not an object or
  // lacks `key`; -1 when it is not JSON or the member is not convertible (`value` untouched).
  int ParseSectionValue(const std::string& key, int& value) const;

  // "session_id". 87 when absent, not a string, or the inner text is not a JSON object.
  int GetVpnConfigSessionID(std::string& out) const;

  // "template", the WireGuard configuration text, unchanged. 87 otherwise; `out` is emptied
  // when the member is absent or the inner text is not an object.
  int BuildWireguardStartConfig(std::string& out) const;

  // The whole leaf configuration text. 87 on a JSON error, a member of the wrong type, an
  // unknown "routingMode", or a value holding a control character or a ","; 14 when the
  // buffer cannot be allocated; 111 (`out` emptied) when the text exceeds 8191 bytes.
  int BuildLeafStartConfig(std::string& out) const;

 private:
  std::string inner_;
};

}  // namespace vpn
