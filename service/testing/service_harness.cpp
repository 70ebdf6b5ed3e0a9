/*
 * Builds a simulated Windows install of the real service binary and drives it from tests.
 * InstallFolder copies the executable, its shared libraries, optional tools and the chosen
 * leaf.dll variant from the build directory into the simulated Program Files, then writes
 * config.json and reads the log there. Run starts the copied binary through a shell. The
 * service-manager helpers register, open, query and stop the service; EnsureStopped kills leftover
 * processes when a stop does not finish.
 */
#include "service_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "winsim/machine.h"
#include "winsim/scm_hooks.h"
#include "winsim/testing/machine_files.h"

namespace service_test {

namespace fs = std::filesystem;

namespace {

// ORVANE_BIN_DIR wins when set; otherwise this is the folder of the running test executable, found
// through /proc/self/exe.
fs::path BinDir() {
  const char* dir = std::getenv("ORVANE_BIN_DIR");
  return dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Install folder names are given in UTF-8.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // Each UTF-8 byte yields at most one wide unit, so utf8.size() units always suffice, and the
  // buffer is then cut to the converted count: "é" is 2 bytes and ends as 1 unit. A failed
  // conversion returns 0 and leaves the string empty.
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each embedded quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Long enough for a loaded CI machine under sanitizers; only a hang ever reaches it.
constexpr auto kStateLimit = std::chrono::seconds(60);

}  // namespace

int FreePort() {
  // Binding port 0 lets the kernel choose an unused port, which getsockname reads back; the socket
  // is then closed so the caller can bind that port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool IsListening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  // A blocking connect succeeds only when a listener accepts on the port.
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

InstallFolder::InstallFolder(LeafLibrary leaf, const std::string& name)
    : dir_(L"C:\\Program Files\\" + Wide(name)) {
  winsim::testing::MakeMachineFolder(dir_);
  // Programs and libraries are copied as host files, so that they stay runnable and loadable.
  const fs::path host = winsim::testing::HostPathOf(dir_);
  const fs::path bin = BinDir();
  fs::copy_file(bin / "OrvaneService.exe", host / "OrvaneService.exe");
  // The shared libraries the executable loads from its own folder, as DLLs beside an .exe.
  for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
    const std::string file = entry.path().filename().string();
    // Only names ending exactly in .so are copied, so libx.so goes and libx.so.1 does not; size >
    // 3 excludes a file named just .so.
    if (entry.is_regular_file() && file.size() > 3 && file.ends_with(".so")) {
      fs::copy_file(entry.path(), host / file);
    }
  }
  // wg-quick.exe ships beside the service.
  if (fs::exists(bin / "wg-quick.exe")) fs::copy_file(bin / "wg-quick.exe", host / "wg-quick.exe");
  // So does the callout driver's file, which the service registers as a kernel service.
  if (fs::exists(bin / "Redirex.sys")) fs::copy_file(bin / "Redirex.sys", host / "Redirex.sys");
  // kMissingEntryPoint plants a different library under the same leaf.dll name; kMissing leaves no
  // leaf.dll at all.
  switch (leaf) {
    case LeafLibrary::kPresent:
      fs::copy_file(bin / "leaf.dll", host / "leaf.dll");
      break;
    case LeafLibrary::kMissingEntryPoint:
      fs::copy_file(bin / "leaf_missing_entry" / "leaf.dll", host / "leaf.dll");
      break;
    case LeafLibrary::kMissing:
      break;
  }
}

// The env and version fields are fixed, so port 5000 gives {"env": "test", "v": "1.0.0",
// "VpnService": {"port": 5000}}.
void InstallFolder::WriteConfig(int port) const {
  winsim::testing::PlantFile(
      config_file(),
      R"({"env": "test", "v": "1.0.0", "VpnService": {"port": )" + std::to_string(port) + "}}");
}

void InstallFolder::WriteConfig(int port, int ui_port) const {
  winsim::testing::PlantFile(config_file(), R"({"env": "test", "v": "1.0.0", "VpnService": {"port": )" +
                                                std::to_string(port) +
                                                R"(}, "TunvelPlugin": {"port": )" +
                                                std::to_string(ui_port) + "}}");
}

std::string InstallFolder::ReadLog() const {
  if (!winsim::testing::MachineFileExists(log_file())) return {};
  return winsim::testing::ReadMachineFile(log_file());
}

CommandResult InstallFolder::Run(const std::optional<std::string>& argument) const {
  // The path and the argument are quoted separately, so that spaces or quotes in either stay
  // inside one shell word.
  std::string command = ShellQuote(winsim::testing::HostPathOf(exe()).string());
  if (argument) {
    command += ' ';
    command += ShellQuote(*argument);
  }
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 256> buffer{};
  std::size_t count = 0;
  while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), count);
  }
  const int status = ::pclose(pipe);
  // exit_code stays -1 when popen fails or when the process ends without a normal exit, for
  // example by a signal.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

installer::ScHandle OpenManager() {
  installer::ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  EXPECT_TRUE(manager) << "OpenSCManagerW error " << GetLastError();
  return manager;
}

installer::ScHandle CreateOrvaneService(const std::wstring& exe) {
  installer::ScHandle manager = OpenManager();
  // The path is quoted so that the service manager reads a path under Program Files, which
  // contains a space, as one executable.
  const std::wstring binary_path = L"\"" + exe + L"\"";
  installer::ScHandle service(
      CreateServiceW(manager.get(), L"OrvaneService", L"Orvane Service Frame", SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                     binary_path.c_str(), nullptr, nullptr, L"", nullptr, nullptr));
  EXPECT_TRUE(service) << "CreateServiceW error " << GetLastError();
  return service;
}

installer::ScHandle OpenOrvaneService(DWORD access) {
  installer::ScHandle manager = OpenManager();
  return installer::ScHandle(OpenServiceW(manager.get(), L"OrvaneService", access));
}

SERVICE_STATUS QueryStatus(SC_HANDLE service) {
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(service, &status)) << "QueryServiceStatus " << GetLastError();
  return status;
}

SERVICE_STATUS WaitForState(SC_HANDLE service, DWORD state) {
  const auto limit = std::chrono::steady_clock::now() + kStateLimit;
  SERVICE_STATUS status = QueryStatus(service);
  // Polls every 20 ms for at most kStateLimit. The EXPECT below only records a miss, so the last
  // status still comes back for the caller to act on.
  while (status.dwCurrentState != state && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = QueryStatus(service);
  }
  EXPECT_EQ(status.dwCurrentState, state) << "service never reached state " << state;
  return status;
}

void EnsureStopped(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) return;
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  // The stop request's own result is ignored; only reaching STOPPED within the limit avoids
  // killing the service processes.
  if (WaitForState(service, SERVICE_STOPPED).dwCurrentState != SERVICE_STOPPED) {
    winsim::scm::KillServiceProcesses();
  }
}

}  // namespace service_test
