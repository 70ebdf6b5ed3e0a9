#include "service_main.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include <plog/Log.h>

#include "crash_report/crash_report.h"
#include "installer/driver_control.h"
#include "leaf/leaf_proxy.h"
#include "ping/ping_threads.h"
#include "rpc/vpn_service_impl.h"
#include "rpc_server.h"
#include "service_names.h"
#include "split_tunnel/query_service_state.h"
#include "split_tunnel/split_tunnel.h"
#include "wireguard/wireguard_control.h"

namespace {

constexpr wchar_t kCalloutDriverService[] = L"Redirex";
constexpr wchar_t kWireGuardTunnelService[] = L"WireGuardTunnel$ORVANE-WireGuard";
constexpr DWORD kStopPendingWaitHint = 10000;
// How long a stop waits for running node pings; within the wait hint, beside the tunnel's
// take-down.
constexpr std::chrono::milliseconds kPingStopWait{5000};

// ServiceStatus: the status last reported and the handle to report it with. The handler (main
// thread) and ServiceStart (its own thread) both report, so every change goes under the lock.
struct {
  std::mutex lock;
  SERVICE_STATUS status{};
  SERVICE_STATUS_HANDLE handle = nullptr;
} ServiceStatus;

// Never closed: the watcher and the handler may use it until the process ends.
HANDLE ServiceStopEvent = nullptr;

// Sets the state fields and reports the status; 0 when the report failed.
BOOL ReportStatus(DWORD state, DWORD exit_code, DWORD check_point, DWORD wait_hint) {
  std::lock_guard<std::mutex> guard(ServiceStatus.lock);
  ServiceStatus.status.dwCurrentState = state;
  ServiceStatus.status.dwWin32ExitCode = exit_code;
  ServiceStatus.status.dwCheckPoint = check_point;
  ServiceStatus.status.dwWaitHint = wait_hint;
  return SetServiceStatus(ServiceStatus.handle, &ServiceStatus.status);
}

BOOL ReportStopped(DWORD exit_code) { return ReportStatus(SERVICE_STOPPED, exit_code, 0, 0); }

}  // namespace

DWORD ServiceStopWatcher(HANDLE stop_event) {
  while (WaitForSingleObject(stop_event, 0) != WAIT_OBJECT_0) Sleep(1000);
  return 0;
}

VOID WINAPI ServiceStart(DWORD, LPWSTR*) {
  PLOG_INFO << "service start";

  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(kCtrlHandlerName, ServiceCtrlHandler, nullptr);
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    PLOG_ERROR << "RegisterServiceCtrlHandler failed: " << error;
    ExitProcess(error);
  }

  const int sentry_result = Tamrel::debug::sentry::StartSentry();
  PLOG_INFO << "start sentry res: " << sentry_result;

  {
    std::lock_guard<std::mutex> guard(ServiceStatus.lock);
    ServiceStatus.handle = handle;
    ServiceStatus.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    ServiceStatus.status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    ServiceStatus.status.dwServiceSpecificExitCode = 0;
  }

  ServiceStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ServiceStopEvent == nullptr) {
    const DWORD error = GetLastError();
    PLOG_ERROR << "CreateEvent error " << error;
    if (!ReportStopped(error)) {
      const DWORD report_error = GetLastError();
      PLOG_ERROR << "SetServiceStatus error  " << report_error;
    }
    return;
  }

  const int leaf_result = Tamrel::vpn::Leaf::LeafProxy::Instance().Init();
  if (leaf_result != 0) {
    PLOG_ERROR << "leaf load error";
    Tamrel::debug::sentry::AddBreadcrumb("leaf init error", "error");
    if (!ReportStopped(static_cast<DWORD>(leaf_result))) {
      const DWORD report_error = GetLastError();
      PLOG_ERROR << "SetServiceStatus error  " << report_error;
    }
    return;
  }

  std::thread watcher;
  try {
    watcher = std::thread(ServiceStopWatcher, ServiceStopEvent);
  } catch (const std::system_error& e) {
    PLOG_ERROR << "stop watcher thread not started: " << e.what();
    if (!ReportStopped(ERROR_NOT_ENOUGH_MEMORY)) {
      const DWORD report_error = GetLastError();
      PLOG_ERROR << "SetServiceStatus error  " << report_error;
    }
    return;
  }

  const std::string address = RpcServerAddress();
  DWORD exit_code = NO_ERROR;
  {
    VpnServiceImpl service;
    if (StartRpcServer(service, address) == 0) {
      PLOG_ERROR << "GRPC port is not available";
      Tamrel::debug::sentry::AddBreadcrumb("GRPC port is not available", "error");
      SetEvent(ServiceStopEvent);
      watcher.join();
      exit_code = kRpcPortNotAvailable;
    } else {
      if (!ReportStatus(SERVICE_RUNNING, NO_ERROR, 0, 0)) {
        const DWORD error = GetLastError();
        PLOG_ERROR << "SetServiceStatus error " << error;
      }
      Tamrel::debug::sentry::AddBreadcrumb("service start", "info");

      RpcServerGlobals().RpcServer->Wait();
      watcher.join();
      WaitForSingleObject(ServiceStopEvent, INFINITE);
      PLOG_INFO << "service stop event wait return";
    }
    // The service object goes before STOPPED is reported: once the last service of the
    // process has stopped, the process may exit while this thread is still returning.
  }
  // Ping threads are detached and log and call the user interface to the end: they must be done
  // before the process exits and tears down the log and the channel (main makes sure of it).
  if (!vpn::ping::PingThreads::Instance().StopAndWait(kPingStopWait)) {
    PLOG_WARNING << "ping threads still running after " << kPingStopWait.count() << " ms";
  }
  if (!ReportStopped(exit_code)) {
    const DWORD report_error = GetLastError();
    PLOG_ERROR << "SetServiceStatus error  " << report_error;
  }
}

DWORD WINAPI ServiceCtrlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  const bool stop = control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN;
  {
    std::lock_guard<std::mutex> guard(ServiceStatus.lock);
    if (stop) {
      PLOG_INFO << "service stop event";
      ServiceStatus.status.dwCurrentState = SERVICE_STOP_PENDING;
      ServiceStatus.status.dwWin32ExitCode = NO_ERROR;
      ServiceStatus.status.dwCheckPoint = 1;
      ServiceStatus.status.dwWaitHint = kStopPendingWaitHint;
    }
    if (!SetServiceStatus(ServiceStatus.handle, &ServiceStatus.status)) {
      const DWORD error = GetLastError();
      PLOG_ERROR << "SetServiceStatus error: " << error;
    }
  }
  if (!stop) return NO_ERROR;

  Tamrel::debug::sentry::AddBreadcrumb("service stop trigger", "info");
  // A split-tunnel call in progress ends its adapter wait or policy run, so the server's
  // shutdown does not wait for it; its routes go once the driver is stopped.
  PLUGIN::VPN::SplitTunnel::GetInstance().CancelForServiceStop();
  ShutdownRpcServer();
  StopDriver(kCalloutDriverService);
  PLUGIN::VPN::SplitTunnel::GetInstance().ClearRoutesAtServiceStop();

  PLOG_INFO << "try stop wg service";
  // State and error apart: an error number that equals SERVICE_RUNNING is no running tunnel.
  const ServiceStateQuery wg_state = QueryServiceStateOf(kWireGuardTunnelService);
  PLOG_INFO << "wg service state " << wg_state.Value();
  if (wg_state.Is(SERVICE_RUNNING)) Tamrel::vpn::wireguard::WireGuardDisconnect();

  Tamrel::debug::sentry::AddBreadcrumb("service stop", "info");
  const int sentry_result = Tamrel::debug::sentry::StopSentry();
  PLOG_INFO << "sentry close res: " << sentry_result;

  SetEvent(ServiceStopEvent);
  PLOG_INFO << "service stop event set";
  return NO_ERROR;
}
