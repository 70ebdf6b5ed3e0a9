// The two event texts sent to Dart on "vpn_event".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vpn {

// Longest texts, in bytes: the event buffers of 128 and 1024 bytes less their terminator.
inline constexpr std::size_t kPingEventMaxLength = 127;
inline constexpr std::size_t kDisconnectEventMaxLength = 1023;

// {"event": "ping_result", "data": {"id": <id>,"ping":<ping>}}. An id that is a JSON number is
// written as it is; any other id becomes a JSON string. Nothing when the text would be longer
// than kPingEventMaxLength.
std::optional<std::string> PingResultEventText(std::string_view id, int ping);

// {"event": "status_update", "data": {"status": "DISCONNECTED", "sessionId":"<id>"}} with the
// session id escaped as JSON string content. Nothing when longer than kDisconnectEventMaxLength.
std::optional<std::string> VpnDisconnectEventText(std::string_view session_id);

// JSON string content for `text`: quote, backslash and control characters escaped, bytes that
// are not UTF-8 replaced by U+FFFD; other text stays byte for byte.
std::string JsonStringContent(std::string_view text);

// True when `text` is one JSON number token (e.g. 12, -3, 1.5e3).
bool IsJsonNumber(std::string_view text);

}  // namespace vpn
