// A call-back message of the service, handed to the plugin's callback of its kind.
#pragma once

#include "orvane_srv_wire.pb.h"

namespace orvane_srv {

// Calls the callback that the request's id names and answers the reply's ec: 0 delivered,
// 1168 no callback of that kind registered, 87 an unknown id, an id text holding a zero byte, or
// a ping value that is not an unsigned 32-bit decimal.
int DeliverUiRequest(const OrvaneSrvWire::UiRequest& request);

}  // namespace orvane_srv
