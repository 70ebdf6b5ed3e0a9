// OutputDebugStringA/W: kept in the process for tests, echoed to stderr on request.
#include "winsim/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "ansi_code_page.h"
#include "utf8.h"
#include "win/windows.h"

namespace winsim {
namespace {

// Keeps the most recent kDebugOutputKept texts, dropping the oldest first. A single mutex covers
// both the echo and the store, so texts from different threads never interleave on stderr and the
// stored order matches the echoed order.
class DebugOutput {
 public:
  void Add(std::string text) {
    std::lock_guard lock(mutex_);
    // The environment is read on every call, so setting WINSIM_DEBUG_OUTPUT mid-run takes effect
    // at once; only the exact value "1" turns the echo on.
    if (EchoWanted()) {
      // A newline is added only when the text lacks one, so an empty text echoes as a blank line.
      const bool ends_line = !text.empty() && text.back() == '\n';
      std::fprintf(stderr, "%s%s", text.c_str(), ends_line ? "" : "\n");
    }
    entries_.push_back(std::move(text));
    if (entries_.size() > kDebugOutputKept) entries_.pop_front();
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  static bool EchoWanted() {
    const char* echo = std::getenv("WINSIM_DEBUG_OUTPUT");
    return echo != nullptr && std::strcmp(echo, "1") == 0;
  }

  std::mutex mutex_;
  std::deque<std::string> entries_;
};

DebugOutput& Output() {
  static DebugOutput* output = new DebugOutput;  // callers may trace during exit
  return *output;
}

}  // namespace

std::vector<std::string> CapturedDebugOutput() { return Output().Entries(); }

void ClearDebugOutput() { Output().Clear(); }

}  // namespace winsim

WINSIM_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  // The ANSI text is turned into UTF-8 here, so every stored entry is UTF-8 whichever function
  // wrote it.
  winsim::Output().Add(winsim::text::Utf8FromAnsi(lpOutputString));
}

WINSIM_API void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  winsim::Output().Add(winsim::text::Utf8FromWide(lpOutputString));
}
