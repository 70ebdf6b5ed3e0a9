#include "winsim/testing/fresh_machine.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "winsim/machine.h"

namespace winsim::testing {

FreshMachine::FreshMachine() {
  if (const char* prev = std::getenv("WINSIM_ROOT")) {
    previous_root_ = prev;
    had_previous_ = true;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "winsim-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  ::setenv("WINSIM_ROOT", root_.c_str(), 1);
  EnsureMachineTree();
}

FreshMachine::~FreshMachine() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  if (had_previous_) {
    ::setenv("WINSIM_ROOT", previous_root_.c_str(), 1);
  } else {
    ::unsetenv("WINSIM_ROOT");
  }
}

}  // namespace winsim::testing
