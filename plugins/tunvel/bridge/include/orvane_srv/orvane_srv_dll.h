// OrvaneSrvDll: the user interface's RPC bridge to OrvaneService.
//
// The bridge is the client of the service's loopback RPC service OrvaneChannel.VpnService and
// the server of the user interface's call-back service OrvaneUiChannel.UiChannel, both on
// 127.0.0.1. It passes text through unparsed.
//
// Ports: read from config\config.json in the folder of this library, with the keys the service
// uses: "VpnService" -> "port" (the service, default 50156) and "TunvelPlugin" -> "port" (the
// call-back server, default 50166). They are read once, at the first export call that needs one.
//
// Result of the calls to the service (StartVpn, ReloadVpn, PingVpnNodes, StopVpn,
// UniversalMessage):
// - Return value: 0 when the service answered; then *ec holds the service's result code (the
//   reply's ec, 0 success). Otherwise the gRPC status code of the failed call (never 0), or -1
//   when the bridge refused its arguments before any call.
// - *ec when the call failed (always non-zero then):
//     ORVANE_SRV_E_INVALID_ARGUMENT (87)     null text with a non-zero length, negative length
//     ORVANE_SRV_E_SERVICE_UNAVAILABLE (1722) the service is not running or not reachable
//     ORVANE_SRV_E_TIMEOUT (1460)            no answer within the call's deadline
//     ORVANE_SRV_E_INVALID_DATA (13)         the service refused the request, e.g. text that is
//                                            not valid UTF-8 (the RPC library rejects it)
//     ORVANE_SRV_E_NOT_IMPLEMENTED (120)     the service does not serve the method
//     ORVANE_SRV_E_CALL_FAILED (1726)        any other RPC failure
//   A null ec is refused with -1 and nothing is sent.
// - Deadlines: StartVpn and ReloadVpn 30 s, PingVpnNodes and UniversalMessage 10 s; StopVpn
//   waits for the service however long the tunnel takes to end (call it off the UI thread).
// - Every call may run on any thread, several at a time.
//
// Text: the UTF-8 bytes of the caller's string and their count; the text need not end with a
// zero and is copied before the call returns.
#pragma once

// The library's build sets this to export the functions on platforms that need a marker.
#ifndef ORVANE_SRV_API
#define ORVANE_SRV_API
#endif

#define ORVANE_SRV_E_INVALID_DATA 13
#define ORVANE_SRV_E_INVALID_ARGUMENT 87
#define ORVANE_SRV_E_NOT_IMPLEMENTED 120
#define ORVANE_SRV_E_TIMEOUT 1460
#define ORVANE_SRV_E_SERVICE_UNAVAILABLE 1722
#define ORVANE_SRV_E_CALL_FAILED 1726
// UiRpcInit: the call-back port is taken by another listener.
#define ORVANE_SRV_E_ADDRESS_IN_USE 10048

// Callback kinds of RegisterCb.
#define ORVANE_SRV_CB_PING_RESULT 1
#define ORVANE_SRV_CB_VPN_DISCONNECT 2

#ifdef __cplusplus
extern "C" {
#endif

// Kind 1: one node's ping result. id: the node id text (valid for the call only); ping: the
// service's value as int (65535: no answer; the service's 4294967295 arrives as -1).
typedef int (*OrvaneSrvPingResultCallback)(const char* id, int ping);
// Kind 2: a tunnel has ended. sessionId: its session id text, possibly empty (call only).
typedef int (*OrvaneSrvVpnDisconnectCallback)(const char* sessionId);

// Function types of the exports, for callers that load the library at run time.
typedef int(OrvaneSrvRegisterCbFunc)(int kind, void* callback);
typedef int(OrvaneSrvUiRpcInitFunc)(void);
typedef int(OrvaneSrvUiRpcStopFunc)(void);
typedef int(OrvaneSrvTextCallFunc)(const char* text, int length, int* ec);
typedef int(OrvaneSrvStopVpnFunc)(int* ec);
typedef int(OrvaneSrvUniversalMessageFunc)(int type, const char* text, int length, int* ec);

// Registers the callback of a kind: `callback` is an OrvaneSrvPingResultCallback (kind 1) or an
// OrvaneSrvVpnDisconnectCallback (kind 2); null removes it. Callbacks are called on the bridge's
// RPC threads, possibly several at once and while an export call is under way; they must not
// block for long and must not call UiRpcStop. Their results are not used. Replacing or removing
// a callback returns once no call of the earlier one is still running (so a library may remove
// its callbacks and then be unloaded); called from inside a callback it does not wait.
// Returns 0, or ORVANE_SRV_E_INVALID_ARGUMENT for another kind.
ORVANE_SRV_API OrvaneSrvRegisterCbFunc RegisterCb;

// Starts the call-back server on 127.0.0.1 at the call-back port. Returns 0 when it listens
// (also when it was already listening: a second call changes nothing), or
// ORVANE_SRV_E_ADDRESS_IN_USE when the port cannot be bound. Each message of the service with
// id 1 (message: node id, message2: value in unsigned decimal) calls the kind-1 callback; id 2
// (message: session id) the kind-2 callback. Other ids and unreadable values (a ping value that
// is not an unsigned decimal, an id text holding a zero byte) call nothing.
ORVANE_SRV_API OrvaneSrvUiRpcInitFunc UiRpcInit;

// Stops the call-back server: calls in progress get about a second to end, then are cancelled.
// Returns 0 (also when it was not running). UiRpcInit may start it again.
ORVANE_SRV_API OrvaneSrvUiRpcStopFunc UiRpcStop;

// Sends the session configuration text to the service's StartVpn.
ORVANE_SRV_API OrvaneSrvTextCallFunc StartVpn;
// Sends the session configuration text to the service's ReloadVpn.
ORVANE_SRV_API OrvaneSrvTextCallFunc ReloadVpn;
// Sends the ping request text to the service's PingVpnNodes; results arrive as kind-1 callbacks.
ORVANE_SRV_API OrvaneSrvTextCallFunc PingVpnNodes;
// Calls the service's StopVpn; a tunnel's end arrives as a kind-2 callback.
ORVANE_SRV_API OrvaneSrvStopVpnFunc StopVpn;
// Sends `type` as the request id and the text as its value to the service's UniversalMessage.
ORVANE_SRV_API OrvaneSrvUniversalMessageFunc UniversalMessage;

#ifdef __cplusplus
}
#endif
