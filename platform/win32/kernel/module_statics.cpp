#include "module_statics.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace winsim::loader {
namespace {

using ExitFunction = void (*)(void*);
using CxaAtexitFn = int (*)(ExitFunction, void*, void*);

struct Destructor {
  ExitFunction function;
  void* argument;
};

// Plain data, constant-initialised: registrations arrive before any constructor of this
// library has run, and go on during exit after its destructors.
struct Kept {
  std::mutex mutex;
  std::map<const link_map*, std::vector<Destructor>>* lists = nullptr;  // never freed
};
constinit Kept kept;

std::atomic<ProcessExitStep> exit_step{nullptr};
std::atomic<bool> exit_step_placed{false};

thread_local const std::string* loading = nullptr;

// ThreadSanitizer registers its own exit step through here while it initialises, before
// instrumented code may run: this path is left uninstrumented, and its lazily filled pointer
// (the same value whoever fills it) needs no guard.
#define WINSIM_NO_TSAN __attribute__((no_sanitize("thread")))

WINSIM_NO_TSAN CxaAtexitFn RealCxaAtexit() {
  static CxaAtexitFn real = nullptr;
  if (real == nullptr) real = reinterpret_cast<CxaAtexitFn>(::dlsym(RTLD_NEXT, "__cxa_atexit"));
  return real;
}

const link_map* ObjectOf(const void* address) {
  Dl_info info{};
  void* object = nullptr;
  if (::dladdr1(address, &info, &object, RTLD_DL_LINKMAP) == 0) return nullptr;
  return static_cast<const link_map*>(object);
}

const link_map* ObjectOfHandle(void* handle) {
  link_map* object = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0) return nullptr;
  return object;
}

void RunProcessExitStep(void*) {
  if (const ProcessExitStep step = exit_step.load()) step();
}

void PlaceProcessExitStep() {
  if (exit_step_placed.exchange(true)) return;
  RealCxaAtexit()(RunProcessExitStep, nullptr, nullptr);
}

// True when the destructor was kept for a library loaded through LoadLibraryW.
bool Keep(ExitFunction function, void* argument, const link_map* object) {
  std::lock_guard<std::mutex> hold(kept.mutex);
  if (kept.lists == nullptr) return false;
  auto list = kept.lists->find(object);
  if (list == kept.lists->end()) {
    if (loading == nullptr || object->l_name == nullptr || *loading != object->l_name) return false;
    list = kept.lists->emplace(object, std::vector<Destructor>{}).first;
  }
  list->second.push_back({function, argument});
  return true;
}

}  // namespace

LoadScope::LoadScope(const std::string& path) : previous_(loading), path_(path) {
  {
    std::lock_guard<std::mutex> hold(kept.mutex);
    if (kept.lists == nullptr) kept.lists = new std::map<const link_map*, std::vector<Destructor>>;
  }
  // Before the library's constructors: its destructors must run after the executable's, whose
  // first registration may come later than this load.
  PlaceProcessExitStep();
  loading = &path_;
}

LoadScope::~LoadScope() { loading = previous_; }

void AdoptStatics(void* handle) {
  const link_map* object = ObjectOfHandle(handle);
  if (object == nullptr) return;
  std::lock_guard<std::mutex> hold(kept.mutex);
  if (kept.lists != nullptr) kept.lists->try_emplace(object);
}

void RunStatics(void* handle) {
  const link_map* object = ObjectOfHandle(handle);
  if (object == nullptr) return;
  std::vector<Destructor> list;
  {
    std::lock_guard<std::mutex> hold(kept.mutex);
    if (kept.lists == nullptr) return;
    auto found = kept.lists->find(object);
    if (found == kept.lists->end()) return;
    list = std::move(found->second);
    kept.lists->erase(found);
  }
  for (auto each = list.rbegin(); each != list.rend(); ++each) each->function(each->argument);
}

void SetProcessExitStep(ProcessExitStep step) { exit_step = step; }

void EnsureProcessExitStep() { PlaceProcessExitStep(); }

}  // namespace winsim::loader

// Every static destructor of the process is registered here (this library comes before the C
// library in the lookup order). Those of a library loaded through LoadLibraryW are kept for it;
// all others go on to the C library. The executable's first registration also places the
// process-exit step, so that it runs right after the executable's statics are gone.
extern "C" __attribute__((visibility("default"))) WINSIM_NO_TSAN int __cxa_atexit(
    void (*function)(void*), void* argument, void* dso) {
  using namespace winsim::loader;
  if (dso != nullptr) {
    if (const link_map* object = ObjectOf(dso)) {
      if (object->l_prev == nullptr) {
        PlaceProcessExitStep();  // the executable: its destructors run before the step
      } else if (Keep(function, argument, object)) {
        return 0;
      }
    }
  }
  return RealCxaAtexit()(function, argument, dso);
}
