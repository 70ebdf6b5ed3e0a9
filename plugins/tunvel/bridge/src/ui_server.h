// The call-back server: OrvaneUiChannel.UiChannel on 127.0.0.1 at the call-back port.
#pragma once

namespace orvane_srv {

// Starts listening unless already listening. Returns 0, or 10048 when the port cannot be bound.
int StartUiServer();

// Stops listening (calls in progress get a short grace period). Safe when not running.
void StopUiServer();

}  // namespace orvane_srv
