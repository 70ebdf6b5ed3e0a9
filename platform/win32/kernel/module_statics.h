// Static objects of libraries loaded with LoadLibraryW, in Windows' order. On Windows a DLL's
// C++ statics belong to that DLL: they are destroyed when it is unloaded (its last FreeLibrary)
// or, at process exit, after the executable's own statics. glibc keeps one exit list for the
// whole process in the order of registration, so a library loaded at run time would lose its
// statics before the executable's, which may still call into it. The loader therefore keeps the
// destructors that such a library registers in a list of its own and runs them at its unload,
// or at process exit after the executable's.
#pragma once

#include <string>

namespace winsim::loader {

// While alive, the destructors that the library at `path` registers on this thread (its
// constructors run inside the load) are kept for the library.
class LoadScope {
 public:
  explicit LoadScope(const std::string& path);
  ~LoadScope();
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

 private:
  const std::string* previous_;
  std::string path_;
};

// From now on the destructors that the library behind `handle` (a dlopen handle) registers
// are kept for it.
void AdoptStatics(void* handle);
// Runs the kept destructors of the library behind `handle`, last registered first, and stops
// keeping them. Before its unload.
void RunStatics(void* handle);

// Called by the process-exit step, which runs right after the executable's own statics have
// been destroyed (or at exit when the executable has none). Set by the loader.
using ProcessExitStep = void (*)();
void SetProcessExitStep(ProcessExitStep step);
// Makes sure the process-exit step has its place in the exit list, at the latest now.
void EnsureProcessExitStep();

}  // namespace winsim::loader
