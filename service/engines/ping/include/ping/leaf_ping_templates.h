// The outbound templates of the leaf ping configuration, each formatted into a 1024-byte buffer
// and used only when the whole text fits (1 to 1023 characters).
#pragma once

#include <string>
#include <string_view>

namespace vpn::ping {

inline constexpr std::size_t kTemplateBufferSize = 1024;

// Each returns the formatted text, or an empty one when it would not fit. The values are put
// in as given; callers escape them first.
std::string FormatTlsOutbound(std::string_view server_name, std::string_view id);
std::string FormatTrojanOutbound(std::string_view host, std::string_view password, int port,
                                 std::string_view id);
std::string FormatChainOutbound(std::string_view id);

}  // namespace vpn::ping
