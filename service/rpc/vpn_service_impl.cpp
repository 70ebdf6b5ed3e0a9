#include "rpc/vpn_service_impl.h"

#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <plog/Log.h>

#include "crash_report/crash_report.h"
#include "leaf/leaf_proxy.h"
#include "method_log.h"
#include "ping/ping_nodes.h"
#include "connection_state/connection_state.h"
#include "session_config/vpn_config_parser.h"
#include "split_tunnel/split_tunnel.h"
#include "text/log_text.h"
#include "text/text_conversion.h"
#include "win/svc.h"
#include "win/windows.h"
#include "wireguard/wireguard_control.h"

namespace {

using OrvaneChannel::CommonReply;
using Tamrel::vpn::Leaf::LeafProxy;

constexpr int kChannelWireGuard = 1;
constexpr int kChannelLeaf = 4;
constexpr int kPingLeaf = 4;
constexpr int kPingIcmp = 1;
constexpr int kUserIdMessage = 1;
constexpr int kServiceStopping = 1115;  // ERROR_SHUTDOWN_IN_PROGRESS

// The methods' names as their log lines carry them.
constexpr char kVpnPreConnect[] = "VpnServiceImpl::VpnPreConnect";
constexpr char kVpnPostConnect[] = "VpnServiceImpl::VpnPostConnect";
constexpr char kVpnPreDisConnect[] = "VpnServiceImpl::VpnPreDisConnect";
constexpr char kWireGuardConnect[] = "VpnServiceImpl::WireGuardConnect";
constexpr char kWireGuardDisconnect[] = "VpnServiceImpl::WireGuardDisconnect";
constexpr char kStartVpn[] = "VpnServiceImpl::StartVpn";
constexpr char kStopVpn[] = "VpnServiceImpl::StopVpn";
constexpr char kPingVpnNodes[] = "VpnServiceImpl::PingVpnNodes";
constexpr char kReloadVpn[] = "VpnServiceImpl::ReloadVpn";
constexpr char kUniversalMessage[] = "VpnServiceImpl::UniversalMessage";

// No exception may leave a handler: gRPC would turn it into a failed call without an `ec`, and
// a thrown handler would leave the service's state half changed. What can throw here is running
// out of memory or of threads. `method` names the calling method in the log.
template <typename Body>
int Guarded(const char* method, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    METHOD_LOG(method, plog::error) << "out of memory";
    return ERROR_OUTOFMEMORY;
  } catch (const std::system_error& e) {
    METHOD_LOG(method, plog::error) << "system error: " << e.code().value();
    return ERROR_OUTOFMEMORY;
  } catch (const std::exception&) {
    METHOD_LOG(method, plog::error) << "unexpected exception";
    return ERROR_GEN_FAILURE;
  }
}

void Answer(CommonReply* reply, int ec) {
  reply->set_ec(ec);
  reply->clear_message();
}

// Unwraps the session configuration and reads its channel type; 0 or 87.
int ParseChannelType(const char* method, vpn::VpnConfigParser& parser, const std::string& text,
                     int& channel_type) {
  if (parser.ParseVpnConfigStringContent(text) != 0) {
    METHOD_LOG(method, plog::error) << "input config parse error";
    return ERROR_INVALID_PARAMETER;
  }
  if (parser.ParseSectionValue("channel_type", channel_type) != 0) {
    METHOD_LOG(method, plog::error) << "invalid seciotn: channel_type";
    return ERROR_INVALID_PARAMETER;
  }
  return 0;
}

// Builds the leaf configuration text and reads the session id; 0 or the builder's code.
int BuildLeaf(const char* method, const vpn::VpnConfigParser& parser, std::string& config,
              std::string& session_id) {
  int result = parser.BuildLeafStartConfig(config);
  METHOD_LOG(method, plog::info) << "BuildLeafStartConfig ret: " << result;
  if (result != 0) {
    METHOD_LOG(method, plog::error) << "build leaf config fail";
    return result;
  }
  result = parser.GetVpnConfigSessionID(session_id);
  METHOD_LOG(method, plog::info) << "GetVpnConfigSessionID ret: " << result;
  if (result != 0) {
    METHOD_LOG(method, plog::error) << "get session id fail";
    return result;
  }
  return 0;
}

// The leaf engine thread clears the state when its tunnel ends, so the state is set before the
// thread can exist; a start that failed leaves no thread behind and gives the state back.
int StartLeaf(const vpn::VpnConfigParser& parser) {
  std::string config;
  std::string session_id;
  if (const int result = BuildLeaf(kStartVpn, parser, config, session_id); result != 0)
    return result;
  ConnectionState.store(kConnectionLeaf);
  int result = 0;
  try {
    result = LeafProxy::Instance().LeafStart(config, session_id);
  } catch (...) {
    ConnectionState.store(kConnectionNone);
    throw;
  }
  if (result != 0) {
    ConnectionState.store(kConnectionNone);
    METHOD_LOG(kStartVpn, plog::error) << "leaf start fail: " << result;
    return result;
  }
  METHOD_LOG(kStartVpn, plog::info) << "leaf start over";
  return 0;
}

int StartWireGuard(const vpn::VpnConfigParser& parser) {
  METHOD_LOG(kStartVpn, plog::info) << "wireguard";
  std::string config;
  if (const int result = parser.BuildWireguardStartConfig(config); result != 0) {
    METHOD_LOG(kStartVpn, plog::error) << "parse wg config error";
    return result;
  }
  std::string session_id;
  if (const int result = parser.GetVpnConfigSessionID(session_id); result != 0) {
    METHOD_LOG(kStartVpn, plog::error) << "parse session id error";
    return result;
  }
  const int result =
      Tamrel::vpn::wireguard::WireGuardConnect(std::move(config), std::move(session_id));
  METHOD_LOG(kStartVpn, plog::info) << "Tamrel::vpn::wireguard::WireGuardConnect() res: " << result;
  // A tunnel whose file was not written or whose tool did not start is no tunnel.
  if (result != 0) return result;
  ConnectionState.store(kConnectionWireGuard);
  return 0;
}

// Runs with ConnectionMutex held.
int StartConnection(const std::string& text) {
  if (ConnectionState.load() != kConnectionNone) {
    METHOD_LOG(kStartVpn, plog::error) << "connection already exsit";
    return ERROR_ALREADY_ASSIGNED;
  }
  vpn::VpnConfigParser parser;
  int channel_type = 0;
  if (const int result = ParseChannelType(kStartVpn, parser, text, channel_type); result != 0) {
    return result;
  }
  switch (channel_type) {
    case kChannelLeaf:
      return StartLeaf(parser);
    case kChannelWireGuard:
      return StartWireGuard(parser);
    default:
      // A start that starts nothing must not read as a running tunnel.
      METHOD_LOG(kStartVpn, plog::error) << "not supported channel_type " << channel_type;
      return ERROR_INVALID_PARAMETER;
  }
}

// Runs with ConnectionMutex held. A failure leaves the running tunnel as it is.
int ReloadConnection(const std::string& text) {
  if (ConnectionState.load() != kConnectionLeaf) {
    METHOD_LOG(kReloadVpn, plog::error) << "connection not exsit";
    return ERROR_ALREADY_ASSIGNED;
  }
  vpn::VpnConfigParser parser;
  int channel_type = 0;
  if (const int result = ParseChannelType(kReloadVpn, parser, text, channel_type); result != 0) {
    return result;
  }
  if (channel_type != kChannelLeaf) {
    // Only a leaf tunnel can be reloaded; anything else was not done.
    METHOD_LOG(kReloadVpn, plog::info) << "not supported type " << channel_type;
    return ERROR_INVALID_PARAMETER;
  }
  std::string config;
  std::string session_id;
  if (const int result = BuildLeaf(kReloadVpn, parser, config, session_id); result != 0) {
    return result;
  }
  const int result = LeafProxy::Instance().LeafReload(config);
  METHOD_LOG(kReloadVpn, plog::info) << "connection reload res " << result;
  return result;
}

// Runs with ConnectionMutex held. 0, or 1460 when the leaf engine did not end in time (it
// may still run; a new start is refused until it has ended).
int StopConnection() {
  if (ConnectionState.load() == kConnectionLeaf) {
    const bool stopped = LeafProxy::Instance().LeafStop();
    METHOD_LOG(kStopVpn, plog::info) << "leaf stop(bool):" << (stopped ? 1 : 0);
    return stopped ? 0 : ERROR_TIMEOUT;
  } else {
    // Also with no tunnel: a WireGuard tunnel brought up through the WireGuardConnect method
    // is not in the state, and the take-down reports the stop to the user interface.
    Tamrel::vpn::wireguard::WireGuardDisconnect();
    METHOD_LOG(kStopVpn, plog::info) << "wireguard stop";
  }
  return 0;
}

int StartPings(const std::string& text) {
  const int protocol = vpn::ping::GetPingCfgProtocol(text);
  if (protocol == kPingLeaf) {
    METHOD_LOG(kPingVpnNodes, plog::info) << "trojan ping";
    // The engine reports by tag, and the tags are comma-separated.
    if (vpn::ping::HasIdWithComma(text)) {
      METHOD_LOG(kPingVpnNodes, plog::error) << "node id holds a comma, refused";
      return ERROR_INVALID_PARAMETER;
    }
    std::string config = vpn::ping::LeafPingConfig(text);
    if (config.empty()) return -1;
    std::string tags = vpn::ping::LeafPingTagsConfig(text);
    if (tags.empty()) return -2;
    vpn::ping::PingThreads::Ticket ticket = vpn::ping::PingThreads::Instance().Enter();
    if (!ticket) {
      METHOD_LOG(kPingVpnNodes, plog::error) << "service stopping, no ping started";
      return kServiceStopping;
    }
    // Detached: results go to the user interface as they come, and the engine bounds the run.
    // The ticket lets the service's stop wait for it.
    LeafProxy& proxy = LeafProxy::Instance();
    std::thread([&proxy, config = std::move(config), tags = std::move(tags),
                 ticket = std::move(ticket)]() mutable {
      LeafProxy::ThreadProcLeafPing(&proxy, std::move(config), std::move(tags), kPingLeaf);
      ticket.Release();
    }).detach();
    return 0;
  }
  if (protocol == kPingIcmp) {
    METHOD_LOG(kPingVpnNodes, plog::info) << "wireguard ping";
    return Tamrel::vpn::wireguard::WireGuardPingNodes(text);
  }
  return 0;
}

}  // namespace

grpc::Status VpnServiceImpl::VpnPreConnect(grpc::ServerContext*,
                                           const OrvaneChannel::VpnConnectConfig* request,
                                           CommonReply* reply) {
  PLOG_INFO << "preconnect called";
  bool driver_failed = false;
  const int ec = Guarded(kVpnPreConnect, [&] {
    PLUGIN::VPN::SplitTunnel& split_tunnel = PLUGIN::VPN::SplitTunnel::GetInstance();
    std::vector<std::wstring> apps;
    apps.reserve(static_cast<std::size_t>(request->apps_size()));
    for (const std::string& app : request->apps()) apps.push_back(common::text::WideFromUtf8(app));
    std::vector<std::string> ips(request->ips().begin(), request->ips().end());
    // Before the driver's service is created or started: a refused request changes nothing.
    if (PLUGIN::VPN::SplitTunnel::CheckUserRequest(request->splittunnelswitch() != 0,
                                                   request->splitmode(), apps, ips) != 0) {
      METHOD_LOG(kVpnPreConnect, plog::error) << "split request refused";
      return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    const int state = split_tunnel.DriverStart();
    METHOD_LOG(kVpnPreConnect, plog::info) << "driver state: " << state;
    if (state != SERVICE_RUNNING) {
      METHOD_LOG(kVpnPreConnect, plog::error) << "driver can not start, state: " << state;
      driver_failed = true;
      return state;
    }
    return split_tunnel.GetUserConfig(request->splittunnelswitch() != 0, request->vpnprotocol(),
                                      request->splitmode(), std::move(apps), std::move(ips));
  });
  reply->set_ec(ec);
  if (driver_failed) {
    reply->set_message("driver can not be start");
  } else {
    reply->clear_message();
  }
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::VpnPostConnect(grpc::ServerContext*, const google::protobuf::Empty*,
                                            CommonReply* reply) {
  PLOG_INFO << "postconnect called";
  // The policy's answer, so that a connection without its kill switch is never reported as made.
  const int ec = Guarded(kVpnPostConnect, [] {
    PLUGIN::VPN::SplitTunnel& split_tunnel = PLUGIN::VPN::SplitTunnel::GetInstance();
    split_tunnel.GetLocalConfig();
    return split_tunnel.SetNetworkStrategy();
  });
  Answer(reply, ec);
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::VpnPreDisConnect(grpc::ServerContext*, const google::protobuf::Empty*,
                                              CommonReply* reply) {
  PLOG_INFO << "preDisConnect() called";
  Guarded(kVpnPreDisConnect, [] {
    PLUGIN::VPN::SplitTunnel& split_tunnel = PLUGIN::VPN::SplitTunnel::GetInstance();
    split_tunnel.DriverStop();
    split_tunnel.ClearNetworkStrategy();
    split_tunnel.ClearConfig();
    return 0;
  });
  Answer(reply, 0);
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::WireGuardConnect(grpc::ServerContext*,
                                              const OrvaneChannel::WireGuardConnectConfig* request,
                                              CommonReply*) {
  PLOG_INFO << "WireGuardConnect() called";
  Guarded(kWireGuardConnect,
          [&] { return Tamrel::vpn::wireguard::WireGuardConnect(request->config(), ""); });
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::WireGuardDisconnect(grpc::ServerContext*,
                                                 const google::protobuf::Empty*, CommonReply*) {
  PLOG_INFO << "WireGuardDisconnect() called";
  Guarded(kWireGuardDisconnect, [] { return Tamrel::vpn::wireguard::WireGuardDisconnect(); });
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::StartVpn(grpc::ServerContext*,
                                      const OrvaneChannel::CommonRequest* request,
                                      CommonReply* reply) {
  PLOG_INFO << "======== StartVpn called";
  Tamrel::debug::sentry::AddBreadcrumb("start vpn called", "info");
  int ec = 0;
  {
    std::lock_guard<std::mutex> lock(ConnectionMutex);
    ec = Guarded(kStartVpn, [&] { return StartConnection(request->config()); });
  }
  Tamrel::debug::sentry::AddBreadcrumb("start vpn over res " + std::to_string(ec), "info");
  Answer(reply, ec);
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::StopVpn(grpc::ServerContext*, const google::protobuf::Empty*,
                                     CommonReply* reply) {
  PLOG_INFO << "======== StopVpn called";
  int ec = 0;
  {
    std::lock_guard<std::mutex> lock(ConnectionMutex);
    ec = Guarded(kStopVpn, [] { return StopConnection(); });
    // Whatever the take-down said, the service no longer counts a tunnel as started.
    ConnectionState.store(kConnectionNone);
  }
  Answer(reply, ec);
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::PingVpnNodes(grpc::ServerContext*,
                                          const OrvaneChannel::CommonRequest* request,
                                          CommonReply* reply) {
  PLOG_INFO << "======== PingVpnNodes called";
  Answer(reply, Guarded(kPingVpnNodes, [&] { return StartPings(request->config()); }));
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::ReloadVpn(grpc::ServerContext*,
                                       const OrvaneChannel::CommonRequest* request,
                                       CommonReply* reply) {
  PLOG_INFO << "======== ReloadVpn called";
  int ec = 0;
  {
    std::lock_guard<std::mutex> lock(ConnectionMutex);
    ec = Guarded(kReloadVpn, [&] { return ReloadConnection(request->config()); });
  }
  Answer(reply, ec);
  return grpc::Status::OK;
}

grpc::Status VpnServiceImpl::UniversalMessage(grpc::ServerContext*,
                                              const OrvaneChannel::CommonRequest* request,
                                              CommonReply* reply) {
  PLOG_INFO << "======== UniversalMessage called, id: " << request->id();
  if (request->id() == kUserIdMessage) {
    Guarded(kUniversalMessage, [&] {
      Tamrel::debug::sentry::SetUserId(request->config());
      return 0;
    });
    PLOG_INFO << "set sentry user id:" << common::text::LogSafe(request->config());
  }
  Answer(reply, 0);
  return grpc::Status::OK;
}
