// Gives a test a machine root of its own, so tests run in parallel and leave nothing behind.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

namespace winsim::testing {

// Points WINSIM_ROOT at a new empty folder for its lifetime and removes the folder afterwards.
class FreshMachine {
 public:
  FreshMachine();
  ~FreshMachine();
  FreshMachine(const FreshMachine&) = delete;
  FreshMachine& operator=(const FreshMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::string previous_root_;
  bool had_previous_ = false;
};

// Fixture form: every TEST_F gets a fresh machine.
class MachineTest : public ::testing::Test {
 protected:
  FreshMachine machine_;
};

}  // namespace winsim::testing
