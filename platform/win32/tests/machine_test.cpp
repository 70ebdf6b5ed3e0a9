#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "winsim/locked_document.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"
#include "winsim/testing/machine_files.h"

namespace fs = std::filesystem;

TEST(FreshMachine, EachRootIsNewEmptyAndRemovedAfterwards) {
  fs::path first;
  {
    winsim::testing::FreshMachine a;
    first = a.root();
    EXPECT_EQ(winsim::MachineRoot(), a.root());
    winsim::testing::PlantFile(L"C:\\ProgramData\\marker", "x");
    {
      winsim::testing::FreshMachine b;
      EXPECT_NE(b.root(), a.root());
      EXPECT_FALSE(winsim::testing::MachineFileExists(L"C:\\ProgramData\\marker"));
      EXPECT_TRUE(fs::is_directory(winsim::UserTempDir(winsim::kInteractiveUser)));
    }
    // The outer root comes back once the inner machine is gone.
    EXPECT_EQ(winsim::MachineRoot(), a.root());
    EXPECT_TRUE(winsim::testing::MachineFileExists(L"C:\\ProgramData\\marker"));
  }
  EXPECT_FALSE(fs::exists(first));
}

TEST(LockedDocument, ConcurrentUpdatesAreNotLost) {
  winsim::testing::FreshMachine machine;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        winsim::LockedDocument doc("counter");
        doc.data()["n"] = doc.data().value("n", 0) + 1;
        doc.Save();
      }
    });
  }
  for (auto& t : threads) t.join();
  winsim::LockedDocument doc("counter");
  EXPECT_EQ(doc.data()["n"], 400);
}
