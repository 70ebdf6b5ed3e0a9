// Runs the real OrvaneService binary on a fresh simulated machine: an install folder with the
// executable, the libraries beside it, leaf.dll and config\config.json, as the installer lays
// it out. Shared by the host's life-cycle tests and the end-to-end tests of the RPC service.
#pragma once

#include <optional>
#include <string>

#include "installer/sc_handle.h"
#include "win/svc.h"
#include "winsim/testing/fresh_machine.h"

namespace service_test {

enum class LeafLibrary { kPresent, kMissing, kMissingEntryPoint };

struct CommandResult {
  int exit_code = -1;
  std::string output;
};

// A TCP port on 127.0.0.1 that nothing listens on at the time of the call.
int FreePort();
// True when something accepts connections on 127.0.0.1:port.
bool IsListening(int port);

class InstallFolder {
 public:
  // Lays out C:\Program Files\<name> (UTF-8) with the binaries of ORVANE_BIN_DIR, the
  // stand-in wg-quick.exe among them.
  explicit InstallFolder(LeafLibrary leaf = LeafLibrary::kPresent,
                         const std::string& name = "Orvane");

  const std::wstring& dir() const { return dir_; }
  std::wstring exe() const { return dir_ + L"\\OrvaneService.exe"; }
  std::wstring config_file() const { return dir_ + L"\\config\\config.json"; }
  std::wstring log_file() const { return dir_ + L"\\Log\\VpnService.log"; }

  // Writes config\config.json with "VpnService" {"port": port}.
  void WriteConfig(int port) const;
  // The same with "TunvelPlugin" {"port": ui_port}, where the service sends its UI messages.
  void WriteConfig(int port, int ui_port) const;
  // The service log, "" when it does not exist.
  std::string ReadLog() const;
  // Runs the executable with `argument` (none when empty) and returns its exit code and
  // standard output.
  CommandResult Run(const std::optional<std::string>& argument) const;

 private:
  std::wstring dir_;
};

// Opens the manager with all access; fails the current test when it cannot.
installer::ScHandle OpenManager();
// Registers OrvaneService for `exe` as "install" does, but with all access on the handle.
installer::ScHandle CreateOrvaneService(const std::wstring& exe);
installer::ScHandle OpenOrvaneService(DWORD access = SERVICE_ALL_ACCESS);
SERVICE_STATUS QueryStatus(SC_HANDLE service);
// Polls until the service reports `state` (bounded by a generous limit; a hang fails).
SERVICE_STATUS WaitForState(SC_HANDLE service, DWORD state);
// Stops the service if it runs and waits for STOPPED; kills its process as a last resort, so
// no test leaves a service process behind.
void EnsureStopped(SC_HANDLE service);

}  // namespace service_test
