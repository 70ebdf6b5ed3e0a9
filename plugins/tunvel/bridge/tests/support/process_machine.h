// One fresh machine for the whole test process, for tests that share the one loaded bridge: the
// bridge stays loaded from that machine and reads its configuration there whichever test is
// first. Including this header is enough; a test's own machine may still nest inside it.
#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "winsim/testing/fresh_machine.h"

namespace orvane_srv::testing {

class ProcessMachine final : public ::testing::Environment {
 public:
  void SetUp() override { machine_.emplace(); }
  void TearDown() override { machine_.reset(); }

 private:
  std::optional<winsim::testing::FreshMachine> machine_;
};

inline ::testing::Environment* const kProcessMachine =
    ::testing::AddGlobalTestEnvironment(new ProcessMachine);

}  // namespace orvane_srv::testing
