// Compiled against a header generated for one candidate server name.
#include "session_config/trojan_server_name.h"

static_assert(sizeof(vpn::TrojanServerName) > 1, "the generated name is empty");
