#include "crash_handler.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace sentry_local {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

std::atomic<int> g_run_fd{-1};
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

// Only async-signal-safe calls from here on: the process is in an unknown state.
void OnFatalSignal(int signal_number) {
  const int fd = g_run_fd.exchange(-1);
  if (fd >= 0) {
    char line[64] = "{\"kind\":\"crash\",\"signal\":";
    std::size_t length = std::strlen(line);
    char digits[12];
    int count = 0;
    unsigned int value = static_cast<unsigned int>(signal_number);
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) line[length++] = digits[--count];
    line[length++] = '}';
    line[length++] = '\n';
    (void)!::write(fd, line, length);
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal_number) ::sigaction(signal_number, &g_previous[i], nullptr);
  }
  ::raise(signal_number);
}

}  // namespace

void InstallCrashHandler(int run_fd) {
  g_run_fd.store(run_fd);
  if (g_installed) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
  g_installed = true;
}

void RemoveCrashHandler() {
  g_run_fd.store(-1);
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

}  // namespace sentry_local
